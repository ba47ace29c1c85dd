// call: the called program shares extern variables by position and calls
// an extern function of the caller; call returns its main's result.
#include "tamris.h"

extern int xa_first;
extern int xa_second;

extern int xa_triple(n)
{
    return n * 3;
}

int main()
{
    int r;

    xa_first = 11;
    xa_second = 22;
    r = call("sub/callee.c");
    log_out("call %d", r);
    log_out("externs %d %d", xa_first, xa_second);
    r = call("sub/only_first.c");
    log_out("by position %d", r);
    r = call("not_a_script.txt");
    log_out("not .c %d", r);
    return 0;
}
