// break outside any loop or switch.
#include "tamris.h"

int main()
{
    break;
    return 0;
}
