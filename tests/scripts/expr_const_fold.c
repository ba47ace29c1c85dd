// Constant expressions folded by the compiler: integer and float results,
// array sizes, the sign flip of -0.0.
#include "tamris.h"

int cf_arr[2 * 3 + 1];
float cf_nz = -0.0;

int main()
{
    int x = 37;
    float nz = -0.0;

    log_out("int %d %d %d %d %d", -7 / 2, -7 % 2, 7 % -3, 0x7FFFFFFF + 1, 1 << 31);
    log_out("shift %d %d %d", -16 >> 2, 0x80000000 >> 4, (unsigned)0x80000000 >> 4);
    log_out("bits %d %d %d %d", 0xF0 & 0x3C, 0xF0 | 0x0F, 0xFF ^ 0x0F, ~0);
    log_out("float %f %f %f %f %f", 7 / 2.0, 7.5 % 2, 1.5 * 2, 0.1 + 0.2, 1 - 0.25);
    log_out("size %d", sizeof cf_arr);
    log_out("identity %d %d", x * 1, x / 1);
    log_out("negative zero %x %x", *(int *)&nz, *(int *)&cf_nz);
    log_out("chars %d", 'a' * 2 - 'A');
    log_out("min %d", -2147483648);
    if (2 > 1)
        log_out("constant condition");
    if (0)
        log_out("wrong");
    return 0;
}
