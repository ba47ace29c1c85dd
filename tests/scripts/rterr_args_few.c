// Debug mode checks the argument count of a built-in: too few. A built-in
// without arguments called with none passes, log_out is never checked.
#include "tamris.h"

int main()
{
    log_out("no arguments %d", pal_change());
    log_out("start");
    gcopy(1, 2, 3, 4, 5);
    log_out("wrong");
    return 0;
}
