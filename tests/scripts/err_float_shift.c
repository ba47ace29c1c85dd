// Shifting a float is a type error.
#include "tamris.h"

int main()
{
    float f = 2.0;
    int x;

    x = f << 1;
    return x;
}
