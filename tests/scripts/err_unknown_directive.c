// An unknown directive word.
#include "tamris.h"
#pragma once

int main()
{
    return 0;
}
