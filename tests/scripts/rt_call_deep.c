// call nests up to 32 programs on one thread; the next call returns 0.
#include "tamris.h"

extern int cd_depth;
extern int cd_max;

int main()
{
    int r;

    cd_depth = 0;
    cd_max = 0;
    r = call("sub/call_deep.c");
    log_out("deep %d max %d now %d", r, cd_max, cd_depth);
    return 0;
}
