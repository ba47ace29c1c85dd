// A built-in that takes an argument, called with none.
#include "tamris.h"

int main()
{
    log_out("start");
    sleep();
    log_out("wrong");
    return 0;
}
