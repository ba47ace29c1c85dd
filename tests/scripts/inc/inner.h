// Nested include; once.h was read already.
#include "inc/ONCE.h"

int inner_fn()
{
    return ONCE_VALUE * 2;
}
