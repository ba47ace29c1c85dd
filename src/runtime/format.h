// printf over a script's argument words: log_out, sprintf and gtextf.
//
// Each value is one 32-bit argument word: integers and characters as they
// are, %f %e %g and their capitals read the word as a single-precision float
// (the machine has no doubles), %s reads the CP932 string at the word's
// script address ("(null)" when it cannot be read). The conversions are
// those of FormatText (platform/text_format.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vm/builtins.h"

// Formats with the values starting at args' word first, at most limit bytes.
std::string FormatScriptText(std::string_view format, BuiltinArgs args, int first, size_t limit);
