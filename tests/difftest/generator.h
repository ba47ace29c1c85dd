// Random programs in the subset the script language shares with C: each one
// terminates, never divides by zero, indexes only inside its arrays and
// never lets the order of evaluation inside one expression matter.
#pragma once

#include <cstdint>

#include "program.h"

Program GenerateProgram(uint64_t seed);
