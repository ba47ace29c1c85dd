// String, path, hash and CRC built-ins: double-byte characters are units,
// copies come from the malloc heap, conversions follow the C library's with
// 32-bit results. Arguments run last to first, so a call and a read of what
// it changes go into separate statements.
#include "tamris.h"

int main()
{
    char buf[64], drive[4], dir[256], fname[256], ext[256];
    char *p, *end, *copy;
    int r;
    float f;

    log_out("lengths %d %d", strlen("\x82\xA0\x82\xA2"), strclen("\x82\xA0\x82\xA2"));
    strcpy(buf, "abc");
    strcat(buf, "\x82\xA0");
    log_out("copy %s %d", buf, strlen(buf));
    // Filling eight bytes with 'x' first shows which bytes strncpy writes and which it leaves.
    memset(buf, 'x', 8);
    p = strncpy(buf, "\x82\xA0\x82\xA2", 3);
    log_out("strncpy %d %d %d %d", p == buf, buf[1] & 255, buf[2], buf[3]);

    log_out("strcmp %d %d %d", strcmp("abc", "abd"), strcmp("b", "a"), strcmp("x", "x"));
    log_out("strcmpi %d %d %d", strcmpi("HeLLo", "hello"), strcmpi("\x82\x60", "\x82\x81"), strcmpi("[", "a"));
    strcpy(buf, "Mixed \x82\x60\x82\x81");
    strupr(buf);
    log_out("strupr %s", buf);
    strlwr(buf);
    log_out("strlwr %s", buf);

    p = "\x82\x61xa";
    log_out("strchr %d %d %d", strchr(p, 'a') - p, strchr(p, 0x8261) - p, strchr(p, 'z') == 0);
    // On this text strstr gives "value; other", strpbrk stops at "=", strspn counts the 3 letters
    // of "key" and strcspn the 9 bytes before ";".
    p = "key=value; other";
    log_out("search %s|%s|%d|%d", strstr(p, "val"), strpbrk(p, ";="), strspn(p, "abcdefghijklmnopqrstuvwxyz"),
            strcspn(p, ";"));
    // Empty fields are skipped, so the loop logs one, two and three; each later call passes 0 to
    // go on in buf.
    strcpy(buf, ",,one,two,,three,");
    p = strtok(buf, ",");
    while (p) {
        log_out("token %s", p);
        p = strtok(0, ",");
    }

    // Each copy is released with free since it comes from the malloc heap; strndup keeps the first
    // 3 characters, "dup".
    copy = strdup("duplicate");
    log_out("strdup %s", copy);
    free(copy);
    copy = strndup("duplicate", 3);
    log_out("strndup %s %d", copy, strlen(copy));
    free(copy);

    // Leading blanks are skipped, -42 is read, and end is left at "xyz".
    r = strtol("  -42xyz", &end, 10);
    log_out("strtol %d %s", r, end);
    log_out("strtol limits %d %d %d", strtol("0x7fffffff", 0, 16), strtol("99999999999", 0, 10),
            strtol("-99999999999", 0, 0));
    // Following the C library, "-1" negates to the 32-bit maximum 4294967295, and "ff" in base 16
    // is 255.
    log_out("strtoul %u %u", strtoul("-1", 0, 10), strtoul("ff", 0, 16));
    f = strtof("2.5e2kg", &end);
    log_out("strtof %g %s", f, end);
    r = sprintf(buf, "%s-%03d-%c", "id", 7, 0x82A0);
    log_out("sprintf %d %s", r, buf);

    // Only the last dot starts the extension, so fname should be save.dat and ext .bak once drive
    // and folder are split off.
    r = splitpath("C:\\games\\demo\\save.dat.bak", drive, dir, fname, ext);
    log_out("splitpath %d [%s] [%s] [%s] [%s]", r, drive, dir, fname, ext);
    splitpath("\x95\x5C\\x.txt", 0, dir, fname, 0);
    log_out("splitpath kanji [%s] [%s]", dir, fname);
    r = makepath(buf, "D", "data", "level1", "map");
    log_out("makepath %d %s", r, buf);

    log_out("hash32 %08X %d %d", hash32("abc"), hash32(""), hash32(0));
    log_out("crc %08X %08X", crc16("123456789", 9), crc32("123456789", 9));
    log_out("crc empty %08X %08X", crc16("", 0), crc32("", 0));
    return 0;
}
