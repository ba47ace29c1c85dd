// Includes the game header again (skipped) and a nested file.
#include "tamris.h"
#include "inc/inner.h"

int outer_fn()
{
    return inner_fn() + 1;
}
