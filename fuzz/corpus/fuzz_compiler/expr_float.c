// Float arithmetic and remainder, conversions on assignment and casts,
// comparisons (== compares bit patterns), NaN and -0.0.
#include "tamris.h"

int main()
{
    float f = 1.0, g = 2.5, h = 7.5, k, z = 0.0, q, big, nz, m1 = -1.0, m2 = -2.0;
    int i, one = 1, two = 2;

    log_out("equal %d %d %d %d", f == 1, f == 1.0, f > 0, f == one);
    log_out("arith %f %f %f %f", g + 1, g * 2, g / 2, g - 3);
    log_out("mod %f %f %f", h % 2, -h % 2, h % -2);
    i = g;
    log_out("to int %d %d %d", i, (int)-g, (int)(g * 3));
    k = 3;
    log_out("to float %f %f %f", k, (float)7 / 2, (float)(7 / 2));
    // 16777217 is 2^24 + 1, beyond a float's 24-bit significand, so k cannot hold it exactly.
    i = 16777217;
    k = i;
    log_out("rounded %f mixed %f", k, two + 0.5);
    log_out("compare %d %d %d %d %d", g < 3, g > 2.5, g >= 2.5, m2 < m1, m1 < 0);
    // 0.0 / 0.0 gives NaN.
    q = z / z;
    log_out("nan %d %d %d %d", q > 1, q < 1, q == q, (int)q);
    big = 100000.0;
    // 1e10 lies beyond the int range, so the cast below converts an out-of-range value.
    big = big * big;
    log_out("range %d", (int)big);
    nz = -0.0;
    log_out("negzero %d %d", nz == 0.0, !nz);
    if (nz)
        log_out("negzero tests true");
    if (z)
        log_out("wrong");
    else
        log_out("zero tests false");
    k = 2.0;
    k += 1;
    k *= 2.5;
    k -= 0.5;
    // Traced: 2 + 1 = 3, × 2.5 = 7.5, − 0.5 = 7, ÷ 2 = 3.5.
    k /= 2;
    log_out("compound %f", k);
    k %= 2;
    log_out("compound mod %f", k);
    i = 3;
    // Each int op= computes in float and converts the result back to int on assignment.
    i *= 2.5;
    i += 1.9;
    log_out("int op= float %d", i);
    log_out("format %e %g %.2f %f", g, g, f / 3, -g);
    return 0;
}
