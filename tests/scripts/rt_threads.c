// Script threads: a thread started suspended runs only once its count is
// back to 0; refused thread numbers; the thread shares the globals.
#include "tamris.h"

int th_done;
int th_seen;

int th_worker(arg)
{
    th_seen = arg * 2;
    log_out("worker arg=%d", arg);
    th_done = 1;
    return 0;
}

int main()
{
    int t, s1, r1, r2;

    t = thd_begin(th_worker, 21, 1, 0);
    log_out("thread %d", t);
    s1 = thd_suspend(t);
    r1 = thd_resume(t);
    log_out("counts %d %d seen %d", s1, r1, th_seen);
    log_out("refused %d %d %d", thd_suspend(32), thd_resume(-1), thd_end(31));
    log_out("sleep %d", sleep(1));
    r2 = thd_resume(t);
    while (!th_done)
        sleep(1);
    log_out("resumed %d seen %d", r2, th_seen);
    return 0;
}
