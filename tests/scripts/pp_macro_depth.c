// Sixteen nested macro expansions work.
#include "tamris.h"
#include "inc/mchain.h"

int main()
{
    log_out("depth %d", MC2);
    return 0;
}
