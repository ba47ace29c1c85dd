// There is no exponent: 1e5 is the number 1 followed by the identifier e5,
// so a ';' is reported and e5; becomes a statement of its own.
#include "tamris.h"

int e5;

int main()
{
    int x;

    e5 = 9;
    x = 1e5;
    log_out("x=%d e5=%d", x, e5);
    return 0;
}
