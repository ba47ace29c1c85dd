// Called by rterr_called.c: fails in a function of its own.
#include "tamris.h"

int rf_zero;

int rf_step(int n)
{
    return n / rf_zero;
}

int main()
{
    log_out("called");
    return rf_step(4);
}
