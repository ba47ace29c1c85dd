// sleep holds back only the calling thread.
#include "tamris.h"

int sp_done;

int sp_late(arg)
{
    sleep(200);
    log_out("late thread");
    sp_done = 1;
    return 0;
}

int main()
{
    thd_begin(sp_late, 0, 0, 0);
    log_out("main first");
    while (!sp_done)
        sleep(5);
    log_out("main last");
    return 0;
}
