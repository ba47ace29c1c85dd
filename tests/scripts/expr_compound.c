// Compound assignments on int, unsigned, pointers and array elements; the
// target's address is evaluated twice.
#include "tamris.h"

int main()
{
    int x = 10, n = -64, i, arr[4], *p;
    unsigned w = 0x80000000;
    char cb[2];

    x += 5;
    log_out("add %d", x);
    // From 15, x becomes 12 then 48; the next pairs give 9 and 4, 32 and 8, then 11, 2 and 5, and
    // the logged x += 10 is 15.
    x -= 3;
    x *= 4;
    log_out("sub mul %d", x);
    x /= 5;
    x %= 5;
    log_out("div mod %d", x);
    x <<= 3;
    x >>= 2;
    log_out("shifts %d", x);
    x |= 3;
    x &= 6;
    x ^= 7;
    log_out("bits %d", x);
    log_out("value %d", x += 10);
    n >>= 2;
    w >>= 4;
    log_out("right shifts %d %d", n, w);
    p = arr;
    p += 3;
    p -= 1;
    log_out("pointer %d", (int)p - (int)arr);
    arr[0] = 1;
    arr[1] = 2;
    arr[2] = 3;
    arr[3] = 4;
    i = 1;
    arr[i] *= 10;
    *p += 100;
    log_out("elements %d %d", arr[1], arr[2]);
    cb[0] = 100;
    cb[0] += 100;
    log_out("char element %d", cb[0]);
    i = 0;
    // With the target's address evaluated twice, i++ runs twice, so i reads 2 instead of 1.
    arr[i++] += 10;
    log_out("twice %d", i);
    return 0;
}
