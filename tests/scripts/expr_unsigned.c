// Unsigned values: division and remainder stay signed, >> is logical,
// comparisons are unsigned unless both sides are int, itof reads signed.
#include "tamris.h"

int main()
{
    unsigned u = 2147483648;
    unsigned one = 1;
    unsigned w = 0x80000000;
    int m = -1, i = -8;
    unsigned char uc = 255;
    unsigned short us = 65535;
    float f;

    log_out("u=%u div %d mod %d", u, u / 2, u % 3);
    log_out("shift %d %d %d", u >> 1, u >> 31, (int)u >> 1);
    log_out("cast shift %d %d", (unsigned)i >> 1, i >> 1);
    log_out("wrap %d %d", u * 2, u + u);
    log_out("compare %d %d %d %d", u > one, m > one, m < one, m < 1);
    log_out("widened %d %d %d %d", uc > m, us > m, uc + 1, us + 1);
    log_out("zero %d %d", u > 0, m > 0);
    w >>= 4;
    log_out("shift assign %d", w);
    if (m > one)
        log_out("-1 is above 1 unsigned");
    f = u;
    log_out("itof %f", f);
    return 0;
}
