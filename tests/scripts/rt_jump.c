// jump: a target that does not compile returns 0 and this program goes on;
// a good target replaces this program.
#include "tamris.h"

int main()
{
    int r;

    log_out("start");
    r = jump("sub/jump_bad.c");
    log_out("bad jump %d", r);
    r = jump("sub/jump_next.c");
    log_out("wrong %d", r);
    return 0;
}
