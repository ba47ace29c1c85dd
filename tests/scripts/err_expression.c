// An expression cannot start with ')'.
#include "tamris.h"

int main()
{
    int x;

    x = )
    ;
    return x;
}
