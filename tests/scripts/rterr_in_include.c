// A runtime error in a function of an included file names that file, its
// own line and the function; code of the entry file after the include keeps
// its own lines (the call that succeeds first).
#include "tamris.h"
#include "inc/rt_divide.h"

int main()
{
    log_out("ratio %d", rt_ratio(6, 3));
    log_out("ratio %d", rt_ratio(6, 0));
    log_out("wrong");
    return 0;
}
