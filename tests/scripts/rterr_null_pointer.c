// Reading through a null pointer.
#include "tamris.h"

int main()
{
    int *p = 0;

    log_out("start");
    log_out("value %d", *p);
    log_out("wrong");
    return 0;
}
