// Debug mode checks the argument count of a built-in: too many.
#include "tamris.h"

int main()
{
    log_out("start");
    gcopy(1, 2, 3, 4, 5, 6, 7);
    log_out("wrong");
    return 0;
}
