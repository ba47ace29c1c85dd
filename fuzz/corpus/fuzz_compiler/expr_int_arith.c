// Integer operators on variables: truncating division, wrap-around,
// shift counts taken modulo 32, bitwise and logical operators, precedence.
#include "tamris.h"

int main()
{
    int a = -7, b = 2, c = 7, d = -2, z = 0, one = 1, three = 3;
    int big = 2147483647, m = 65536, s = 33, n = -16, i, r;

    // Truncation toward zero gives -3, -3, 3 and 3.
    log_out("div %d %d %d %d", a / b, c / d, a / d, c / b);
    log_out("mod %d %d %d %d", a % b, c % d, a % d, c % b);
    // big + 1 wraps to -2147483648, and 65536 × 65536 = 2^32 wraps to 0.
    log_out("wrap %d %d %d", big + 1, m * m, -(big + 1));
    // s = 33 shifts by 33 mod 32 = 1, so one << s is 2.
    log_out("shift %d %d %d %d", one << s, n >> 2, n >> s, three << 31);
    // * and + bind tighter than & and ^: 56 & 0xF0 = 48, and 240 ^ 60 = 204.
    log_out("bits %d %d %d %d", 0xF0 & c * 8, 240 | c, 240 ^ 60 + c - c, ~c);
    log_out("unary %d %d %d %d", -a, !a, !z, !!c);
    log_out("relational %d %d %d %d %d %d", a < b, a > b, a <= -7, a >= -6, a == -7, a != -7);
    log_out("logical %d %d %d %d", a && z, a || z, z || z, a < 0 && c > 0 || z);
    // == binds tighter than &, so c & three == three is 7 & 1 = 1.
    log_out("precedence %d %d %d %d", c + b * a, (c + b) * a, one << b + one, c & three == three);
    log_out("precedence %d %d %d %d", one | b ^ three & 4, c - b - one, c / b * b, -b * -three);
    log_out("precedence %d %d", a < b == c < d, c % b * 10);
    i = 5;
    r = i++;
    log_out("inc %d %d", r, i);
    r = ++i;
    log_out("inc %d %d", r, i);
    r = i--;
    log_out("dec %d %d", r, i);
    r = --i;
    log_out("dec %d %d", r, i);
    r = (i = 9) + 1;
    log_out("assign value %d %d", r, i);
    a = b = 12;
    log_out("chain %d %d", a, b);
    return 0;
}
