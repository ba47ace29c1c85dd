// Streams, searches, folder and file management and the configuration file
// as INI, from a script in its game folder. Arguments run last to first, so
// each call whose effect is logged has its own statement.
#include "tamris.h"

int main()
{
    char line[32], rec[320], buf[260];
    int fp, h, n, size, checked;

    dir_create("work");
    fp = fopen("work\\notes.txt", "w");
    fputs("one\ntwo\n", fp);
    fclose(fp);
    fp = fopen("work\\notes.txt", "rb");
    fseek(fp, 0, 2);
    log_out("bytes on disk %d", ftell(fp));
    fclose(fp);
    fp = fopen("WORK\\NOTES.TXT", "r");
    while (fgets(line, 32, fp)) {
        n = strlen(line);
        log_out("line %d ends in LF %d", n, line[n - 1] == '\n');
    }
    fclose(fp);
    log_out("closed twice %d", fclose(fp));

    file_copy("work\\notes.txt", "work\\copy.txt", 1);
    file_move("work\\copy.txt", "work\\moved.txt");
    h = find_first("work\\*.txt", rec);
    n = 0;
    while (h != -1 && n == 0) {
        log_out("found %s attr %x size %d", rec + 44, *(int *)rec, *(int *)(rec + 32));
        n = !find_next(h, rec);
    }
    find_close(h);

    file_delete("work\\moved.txt");
    size = file_size("work\\moved.txt");
    checked = file_check("work\\moved.txt");
    log_out("deleted: size %d check %d", size, checked);
    file_delete("work\\notes.txt");
    log_out("folder removed %d", dir_delete("work"));

    n = dir_getcur(buf);
    log_out("current folder ends in / %d", buf[n - 1] == '/');

    log_out("configured Error %d", ini_geti("General", "Error", 0, 0));
    ini_sets("Game", "Hero", "Alice", 0);
    n = ini_gets("Game", "Hero", "", buf, 4, 0);
    log_out("hero %s %d", buf, n);
    return 0;
}
