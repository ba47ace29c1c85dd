// Heap and memory built-ins: memset uses the low byte, memcpy/memmove
// return 1, memcmp compares unsigned bytes, memswap, realloc keeps data.
// Arguments run last to first, so a call and a read of what it changes go
// into separate statements.
#include "tamris.h"

int main()
{
    char *b, *c, *x, *y;
    int r1, r2;

    b = malloc(16);
    log_out("malloc %d", b != 0);
    r1 = memset(b, 0x1FF, 16);
    log_out("memset %d %d %d", r1, b[3], ((unsigned char *)b)[15]);
    c = malloc(16);
    r1 = memcpy(c, "hello", 6);
    log_out("memcpy %d %s", r1, c);
    r1 = memmove(c + 1, c, 5);
    log_out("memmove %d %s", r1, c);
    x = malloc(8);
    y = malloc(8);
    memset(x, 0, 8);
    memset(y, 0, 8);
    x[5] = 0x80;
    y[5] = 0x7F;
    log_out("memcmp %d %d %d %d", memcmp(x, y, 8), memcmp(y, x, 8), memcmp(x, x, 8), memcmp(x, y, 5));
    r1 = memswap(x, y, 8);
    log_out("memswap %d %d %d", r1, x[5], y[5]);
    r1 = memswap(x, y, 0);
    log_out("memswap none %d %d", r1, x[5]);
    c = realloc(c, 64);
    log_out("realloc %s", c);
    r1 = free(c);
    r2 = free(0);
    log_out("free %d %d", r1, r2);
    free(b);
    free(x);
    free(y);
    return 0;
}
