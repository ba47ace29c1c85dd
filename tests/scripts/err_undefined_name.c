// An identifier that is neither declared nor called.
#include "tamris.h"

int main()
{
    int x;

    x = nothing;
    return x;
}
