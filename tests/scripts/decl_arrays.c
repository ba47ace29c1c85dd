// Arrays: two dimensions, local initialisers, array parameters as pointers.
#include "tamris.h"

// Logs values computed from arrays so the output records how they behave: ar_sum takes its array
// and count as old-style parameters, n never declared, and ar_size shows an array parameter's
// size.
int ar_sum(a, n)
int a[];
{
    int s = 0, i;

    for (i = 0; i < n; i++)
        s += a[i];
    return s;
}

int ar_size(int a[])
{
    return sizeof a;
}

int main()
{
    int m[3][4];
    int la[4] = {5, 6, 7, 8};
    char cm[2][3];
    int i, j;

    for (i = 0; i < 3; i++)
        for (j = 0; j < 4; j++)
            m[i][j] = i * 10 + j;
    log_out("elements %d %d %d", m[1][2], m[2][3], *(*(m + 2) + 1));
    log_out("sizes %d %d %d", sizeof m, sizeof m[0], sizeof m[0][0]);
    log_out("row step %d", (int)&m[1][0] - (int)&m[0][0]);
    log_out("local init %d %d %d %d", la[0], la[1], la[2], la[3]);
    log_out("parameter %d %d", ar_sum(la, 4), ar_size(la));
    // Row 2 holds 20, 21, 22 and 23, so the sum is 86.
    log_out("row argument %d", ar_sum(m[2], 4));
    cm[1][2] = 'z';
    log_out("char matrix %d %c", (int)&cm[1][2] - (int)&cm[0][0], cm[1][2]);
    return 0;
}
