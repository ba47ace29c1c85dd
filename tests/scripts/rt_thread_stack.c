// A thread stack of 100 bytes is rounded up to 1024; thd_end stops a thread
// that is still running and frees its number.
#include "tamris.h"

int ts_done;
int ts_spins;

int ts_deep(n)
{
    if (n == 0)
        return 0;
    return ts_deep(n - 1) + 1;
}

int ts_small(arg)
{
    log_out("deep %d", ts_deep(arg));
    ts_done = 1;
    return 0;
}

int ts_spin(arg)
{
    while (1) {
        ts_spins++;
        sleep(1);
    }
    return 0;
}

int main()
{
    int t;

    thd_begin(ts_small, 20, 0, 100);
    while (!ts_done)
        sleep(1);
    t = thd_begin(ts_spin, 0, 0, 0);
    while (ts_spins < 3)
        sleep(1);
    log_out("end %d", thd_end(t));
    log_out("end again %d", thd_end(t));
    return 0;
}
