// if/else chains and the dangling else, while, while (x);, do/while with
// continue, for with and without its parts, break and continue.
#include "tamris.h"

// Runs each statement form with values chosen so the logged numbers pin down the control flow;
// sl_tick counts condition evaluations.
int sl_count;

int sl_tick()
{
    sl_count++;
    return sl_count;
}

int main()
{
    int i, j, n, k;
    char c;

    for (i = 0; i < 3; i++)
        if (i == 0)
            log_out("if zero");
        else if (i == 1)
            log_out("if one");
        else
            log_out("if other %d", i);
    // With n at 0 the outer if fails, so nothing logs only if the else binds to the inner if.
    n = 0;
    if (n)
        if (i)
            log_out("wrong");
        else
            log_out("dangling else bound to the outer if");
    log_out("dangling ok");
    n = 0;
    while (n < 5)
        n += 2;
    log_out("while %d", n);
    // The post-decrement tests 3, 2, 1 and 0, so n ends at -1.
    n = 3;
    while (n-- > 0);
    log_out("empty while %d", n);
    c = 3;
    while (c)
        c--;
    log_out("char test %d", c);
    n = 0;
    do
        n++;
    while (0);
    log_out("do once %d", n);
    k = 0;
    // continue in a do/while still evaluates the condition, so k logs 1, 3 and 4.
    do {
        k++;
        if (k == 2)
            continue;
        log_out("do k=%d", k);
    } while (k < 4);
    n = 0;
    for (;;) {
        if (++n == 4)
            break;
    }
    log_out("forever %d", n);
    i = 0;
    for (; i < 3;)
        i++;
    log_out("only condition %d", i);
    n = 0;
    for (i = 0; i < 5; i++) {
        if (i % 2)
            continue;
        n += i;
    }
    log_out("continue sum %d", n);
    n = 0;
    // The inner loop counts j from 0 to i, giving 1+2+3+4 = 10.
    for (i = 0; i < 4; i++)
        for (j = 0; j < 4; j++) {
            if (j > i)
                break;
            n++;
        }
    log_out("nested %d", n);
    n = 0;
    i = 0;
    // Only multiples of 3 up to 10 are added, 3+6+9 = 18, and i stops at 11.
    while (1) {
        i++;
        if (i > 10)
            break;
        if (i % 3)
            continue;
        n += i;
    }
    log_out("while continue %d %d", n, i);
    sl_count = 0;
    while (sl_tick() < 3)
        ;
    log_out("condition calls %d", sl_count);
    if (0)
        log_out("wrong");
    else
        log_out("constant else");
    while (0)
        log_out("wrong");
    {
        ;
        {
            n = 1;
        }
    }
    log_out("blocks %d", n);
    n = 0;
    if (!(n < 1))
        log_out("wrong");
    else
        log_out("negated comparison");
    if (!n && !(n > 0) || n)
        log_out("negations combined");
    return 0;
}
