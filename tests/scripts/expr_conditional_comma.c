// ?: with a constant or variable test and its result-type rule (no
// conversion between the branches); the comma operator.
#include "tamris.h"

// Counts cc_bump calls, so the logs show which branches actually ran.
int cc_calls;

int cc_bump(v)
{
    cc_calls++;
    return v;
}

int main()
{
    int k0 = 0, k1 = 1, m = -1, r, a, b;
    unsigned u = 5;
    float f;

    log_out("basic %d %d", k1 ? 10 : 20, k0 ? 10 : 20);
    log_out("nested %d", k0 ? 1 : k1 ? 2 : 3);
    // With constant tests only the 5 and the 8 are chosen, giving r = 13; cc_calls rises here only
    // if an unchosen branch is evaluated.
    r = 1 ? 5 : cc_bump(6);
    r = r + (0 ? cc_bump(7) : 8);
    log_out("constant %d calls %d", r, cc_calls);
    r = k1 ? cc_bump(1) : cc_bump(2);
    log_out("one branch %d calls %d", r, cc_calls);
    r = k1 ? 2.5 : 3;
    log_out("float first, taken %d", r);
    r = k0 ? 2.5 : 3;
    log_out("float first, int taken %d", r);
    f = k0 ? 3 : 2.5;
    log_out("int first, float taken %f", f);
    f = k1 ? 3 : 2.5;
    log_out("int first, int taken, bits %d", *(int *)&f);
    log_out("unsigned %d %d", (k1 ? m : u) > 0, (k0 ? u : m) > 0);
    r = (a = 1, b = 2, a + b);
    log_out("comma %d", r);
    // a rises and b falls until both are 5.
    for (a = 0, b = 10; a < b; a++, b--)
        ;
    log_out("comma in for %d %d", a, b);
    log_out("comma argument %d", (k0, 7));
    return 0;
}
