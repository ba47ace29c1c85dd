// A missing ';' is reported, then the fatal error that follows.
#include "tamris.h"

int main()
{
    int x, y;

    x = 1
    y = 8 / 0;
    return 0;
}
