// Called by rt_call.c.
#include "tamris.h"

// Reads and sums the caller's externs and calls its xa_triple back.
extern int xa_first;
extern int xa_second;

int main()
{
    log_out("callee sees %d %d", xa_first, xa_second);
    xa_second = xa_first + xa_second;
    log_out("triple %d", xa_triple(7));
    return 7;
}
