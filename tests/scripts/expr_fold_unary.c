// ~ and - on a constant fold to a constant of the type the operation has
// when it runs: ~ of an unsigned constant stays unsigned, - of a char
// constant is an int, for comparisons, shifts and the type of ?:.
#include "tamris.h"

int main()
{
    unsigned u = 1;
    int k = 28, five = 5;

    log_out("compare %d %d %d", ~(unsigned)1 <= 1, ~u <= 1, ~1 <= 1);
    log_out("shift %d %d", ~(unsigned)0 >> k, ~0 >> k);
    log_out("conditional %d", (u ? ~(unsigned)1 : 0) > 0);
    log_out("negated char %d %d", (u ? -(char)5 : u) >> k, (u ? -(char)five : u) >> k);
    return 0;
}
