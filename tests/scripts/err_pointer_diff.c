// The difference of two pointers of different types is a type error.
#include "tamris.h"

int main()
{
    int *ip;
    char *cp;
    int n;

    n = ip - cp;
    return n;
}
