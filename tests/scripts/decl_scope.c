// Static locals keep their value, one per function; extern inside a function
// is an ordinary local; all locals of a function share one name space;
// declarations may follow statements.
#include "tamris.h"

int sc_shared = 5;

int sc_count_a()
{
    static int n = 10;

    n++;
    return n;
}

int sc_count_b()
{
    static int n = 200;

    n += 2;
    return n;
}

int sc_hist()
{
    static int h[3] = {1, 2, 3};

    h[0] += h[2];
    return h[0];
}

int sc_shadow()
{
    extern int sc_shared;

    sc_shared = 9;
    return sc_shared;
}

static int sc_hidden()
{
    return 3;
}

int main()
{
    int a = 1, r1, r2, r3, r4;

    r1 = sc_count_a();
    r2 = sc_count_a();
    r3 = sc_count_b();
    r4 = sc_count_b();
    log_out("static %d %d %d %d", r1, r2, r3, r4);
    r1 = sc_hist();
    r2 = sc_hist();
    log_out("static array %d %d", r1, r2);
    r1 = sc_shadow();
    log_out("extern local %d global %d", r1, sc_shared);
    {
        int inner = 7;

        a = a + inner;
    }
    log_out("block local %d %d", a, inner);
    a = 2;
    int late = a * 3;
    log_out("late declaration %d", late);
    typedef int Num;
    Num nn = 4;
    log_out("local typedef %d %d", nn, sizeof(Num));
    for (a = 0; a < 3; a++) {
        int acc = 10;

        acc += a;
        r1 = acc;
    }
    log_out("initialiser runs each time %d", r1);
    log_out("static function %d", sc_hidden());
    return 0;
}
