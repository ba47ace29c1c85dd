// A program entered with call knows where its code came from too: the
// error names its file, line and function.
#include "tamris.h"

int main()
{
    log_out("result %d", call("sub/rt_fails.c"));
    log_out("wrong");
    return 0;
}
