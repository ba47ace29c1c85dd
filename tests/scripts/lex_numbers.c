// Number literals: a leading 0 is still decimal, 0x and 0b prefixes, float
// forms with '.' or an f suffix, 32-bit wrap-around.
#include "tamris.h"

int main()
{
    log_out("integers %d %d %d %d %d %d", 012, 0b101, 0x1F, 0XfF, 0B11, 0x7f);
    log_out("floats %f %f %f %f", 7f, 7.0, 7F, 2.5f);
    log_out("fractions %f %f %.3f", 0.5, 123.25, 0.001);
    log_out("wrap %d %d %d", 4294967297, 0x100000001, 2147483648);
    log_out("limits %d %d", 0x7fffffff, 0xFFFFFFFF);
    return 0;
}
