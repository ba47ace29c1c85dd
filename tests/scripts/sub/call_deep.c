// Calls itself until call refuses.
#include "tamris.h"

extern int cd_depth;
extern int cd_max;

int main()
{
    int r;

    cd_depth++;
    if (cd_depth > cd_max)
        cd_max = cd_depth;
    r = call("sub/call_deep.c");
    cd_depth--;
    return r + 1;
}
