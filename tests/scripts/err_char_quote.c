// A character literal without its closing quote.
#include "tamris.h"

int main()
{
    int c;

    c = 'a
    return c;
}
