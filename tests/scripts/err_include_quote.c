// An include name without its closing quote.
#include "tamris.h"
#include "inc/once.h

int main()
{
    return 0;
}
