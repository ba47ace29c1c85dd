// A string literal may not run past the end of its line.
#include "tamris.h"

int main()
{
    char *s;

    s = "abc
    return 0;
}
