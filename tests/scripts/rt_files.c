// mload and the pack_* built-ins on a plain file of ten bytes and on a
// compressed file holding "abc".
#include "tamris.h"

// Exercises mload with an offset and then with a length on the ten-byte plain file, then the
// pack_* handle calls on it: open, size, a read, seeks with origins 2 and 0, a read past the end
// and a second read at the end. It closes the real handle and handles 0 and 5, then uses the
// closed handle and handle 99. Last, it seeks and reads the compressed file and shows mload
// expanding it.
int main()
{
    char *m, buf[16];
    int h, r1, r2, r3;

    m = mload("inc/data.txt", 2, 0);
    log_out("mload offset %c %c", m[0], m[7]);
    free(m);
    m = mload("inc/data.txt", 0, 4);
    log_out("mload length %c %c", m[0], m[3]);
    free(m);
    h = pack_open("inc/data.txt");
    log_out("open %d size %d", h, pack_size(h));
    memset(buf, 0, 16);
    r1 = pack_read(h, buf, 4);
    log_out("read %d %s", r1, buf);
    r1 = pack_seek(h, 0, 2);
    r2 = pack_seek(h, 3, 0);
    memset(buf, 0, 16);
    r3 = pack_read(h, buf, 100);
    log_out("seek %d %d read %d %s", r1, r2, r3, buf);
    r1 = pack_read(h, buf, 4);
    log_out("read at end %d", r1);
    r1 = pack_close(h);
    r2 = pack_close(0);
    r3 = pack_close(5);
    log_out("close %d %d %d", r1, r2, r3);
    r1 = pack_size(h);
    r2 = pack_read(99, buf, 1);
    log_out("bad handles %d %d", r1, r2);
    h = pack_open("inc/abc.pak");
    log_out("compressed size %d", pack_size(h));
    r1 = pack_seek(h, 1, 2);
    r2 = pack_seek(h, -2, 2);
    memset(buf, 0, 16);
    r3 = pack_read(h, buf, 10);
    log_out("compressed seek %d %d read %d %s", r1, r2, r3, buf);
    pack_close(h);
    m = mload("inc/abc.pak", 0, 0);
    log_out("mload expands %c%c%c", m[0], m[1], m[2]);
    free(m);
    return 0;
}
