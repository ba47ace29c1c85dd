// goto backwards and forwards, out of nested loops, labels in two functions.
#include "tamris.h"

int gt_other()
{
    int k = 0;

    goto gt_later;
    k = 100;
gt_later:
    k++;
    log_out("other %d", k);
    return k;
}

int main()
{
    int i = 0, a, b, n;

gt_again:
    i++;
    if (i < 3)
        goto gt_again;
    log_out("backwards %d", i);
    goto gt_skip;
    log_out("wrong");
gt_skip:
    n = 0;
    for (a = 0; a < 5; a++)
        for (b = 0; b < 5; b++) {
            n++;
            if (a * b == 6)
                goto gt_found;
        }
gt_found:
    log_out("found %d %d %d", a, b, n);
    gt_other();
    goto gt_end;
gt_end:
    return 0;
}
