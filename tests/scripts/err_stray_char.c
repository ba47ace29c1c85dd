// A character that starts no token.
#include "tamris.h"

int main()
{
    int x;

    x = 3 $ 4;
    return x;
}
