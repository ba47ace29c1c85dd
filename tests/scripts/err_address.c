// & needs an object.
#include "tamris.h"

int main()
{
    int x = 1;
    int *p;

    p = &(x + 1);
    return 0;
}
