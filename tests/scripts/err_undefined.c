// Every function that is declared or called but not defined, and every
// goto label that is not placed, is reported.
#include "tamris.h"

int ghost_one();

int main()
{
    phantom_fn(1);
    goto lost_label;
    return 0;
}
