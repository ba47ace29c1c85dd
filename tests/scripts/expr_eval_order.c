// Evaluation order: the right operand first, call arguments last to first,
// && and || left to right with short-circuit.
#include "tamris.h"

int eo_trace(n)
{
    log_out("t%d", n);
    return n;
}

int eo_join(a, b, c)
{
    return a * 100 + b * 10 + c;
}

int main()
{
    int r;

    r = eo_trace(1) + eo_trace(2);
    log_out("sum %d", r);
    r = eo_trace(1) - eo_trace(2);
    log_out("difference %d", r);
    r = eo_join(eo_trace(1), eo_trace(2), eo_trace(3));
    log_out("arguments %d", r);
    if (eo_trace(4) < eo_trace(5))
        log_out("less");
    if (eo_trace(0) && eo_trace(6))
        log_out("wrong");
    if (eo_trace(7) || eo_trace(8))
        log_out("or");
    r = eo_trace(1) * (eo_trace(2) + eo_trace(3));
    log_out("nested %d", r);
    return 0;
}
