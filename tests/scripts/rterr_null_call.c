// Calling through a function pointer that holds 0.
#include "tamris.h"

int (*nc_fp)();

int main()
{
    log_out("start");
    nc_fp(1, 2);
    log_out("wrong");
    return 0;
}
