// A runtime error on a thread other than the first names that thread and
// the function it runs.
#include "tamris.h"

int th_zero;

void th_work(int n)
{
    log_out("thread %d", n);
    log_out("%d", n % th_zero);
}

int main()
{
    thd_begin(th_work, 5, 0, 0);
    for (;;) sleep(10);
    return 0;
}
