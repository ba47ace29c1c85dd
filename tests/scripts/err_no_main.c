// A program without main.
#include "tamris.h"

int nm_helper()
{
    return 1;
}
