// Difference images: a small run-length format of changed pixels, applied to
// a plane from a file (dload) or from script memory (dcopy).
#pragma once

#include "vm/builtins.h"

uint32_t DLoadBuiltin(BuiltinArgs args);
uint32_t DCopyBuiltin(BuiltinArgs args);
