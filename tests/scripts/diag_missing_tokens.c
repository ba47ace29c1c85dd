// Missing tokens are reported with the line of the token found instead, and
// compilation goes on; the program compiles twice, so each report shows
// twice, then it runs.
#include "tamris.h"
#include "inc/missing_semi.h"

int main()
{
    int a[3], x, n;

    x = 5
    a[1] = 7;
    if x > 2)
        log_out("if %d", x);
    n = a[1;
    do {
        n++;
    } (n < 10);
    switch (x) {
    case 5
        log_out("case %d", n);
        break;
    }
    if (n == 10 {
        log_out("block %d", ms_value());
    }
    return 0;
}
