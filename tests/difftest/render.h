// Prints generated programs twice: as a script for our compiler, and as C
// that computes what the script language defines, for gcc to compile.
#pragma once

#include <string>
#include <vector>

#include "program.h"

// One source file running the programs in order; program k's globals,
// functions and labels carry the prefix pK_, and "program K" is printed
// before it runs.
std::string RenderScript(const std::vector<const Program *> &programs);
std::string RenderC(const std::vector<const Program *> &programs);

// About how many code labels the script compiler makes for the program.
int EstimateLabels(const Program &program);
