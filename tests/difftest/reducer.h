// Shrinks a failing generated program into a small one that fails the
// same way, to make a regression script of it.
#pragma once

#include <cstdint>
#include <string>

#include "harness.h"

// Returns false when the program of the seed does not fail. Progress goes to
// standard output; the smallest failing program is written into folder.
bool Reduce(const HarnessOptions &options, uint64_t seed, const std::string &folder);
