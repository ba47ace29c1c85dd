// setjmp/longjmp: value 0 becomes 1, unwinding nested calls, a jump from a
// program entered by call, a stale buffer is refused.
#include "tamris.h"

extern int sj_buffer;

int sj_jb[16];
int sj_stale[16];
int sj_count;

int sj_throw(n)
{
    if (n > 0)
        sj_throw(n - 1);
    else
        longjmp(sj_jb, 5);
    log_out("wrong");
    return 0;
}

int sj_setter()
{
    return setjmp(sj_stale);
}

int main()
{
    int r;

    r = setjmp(sj_jb);
    sj_count++;
    log_out("setjmp %d count %d", r, sj_count);
    if (r == 0)
        longjmp(sj_jb, 0);
    else if (r == 1)
        sj_throw(3);
    else if (r == 5) {
        sj_buffer = (int)sj_jb;
        call("sub/sj_callee.c");
        log_out("wrong");
    }
    log_out("after %d", r);
    r = sj_setter();
    log_out("setter %d", r);
    r = longjmp(sj_stale, 3);
    log_out("stale %d", r);
    return 0;
}
