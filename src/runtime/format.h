// The one printf of scripts: log_out, sprintf and gtextf format through it.
//
// The values are the script's 32-bit argument words in order: %d %i %u %x %X
// %o %c %p take one word as an integer, %f %e %g %E %G one word as a float,
// %s one word as the address of a CP932 string ("(null)" when it cannot be
// read), %c a double-byte character when the word holds one. Flags, width
// and precision (also `*`, taking a word) work as in C; the length prefixes
// h, l, ll, L, I32 and I64 are accepted and ignored, since every value is
// one word. %n writes nothing.
#pragma once

#include <string>
#include <string_view>

#include "vm/builtins.h"

// Formats with the values starting at args' word first.
std::string FormatScriptText(std::string_view format, BuiltinArgs args, int first);
