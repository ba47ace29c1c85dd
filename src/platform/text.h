// Text: inside the runtime every string is CP932 bytes; conversion to UTF-8
// happens only where text leaves for the host (file names, the window,
// message boxes, the log). Also the CP932 rules that names follow everywhere:
// double-byte characters are units, and only ASCII letters have a case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True for the first byte of a CP932 double-byte character.
constexpr bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A text written in the source (sources are UTF-8) as CP932, the encoding of
// all text at run time: Cp932("終了しますか？"). Converted once per literal;
// the result lives as long as the process.
const char *Cp932(const char *literal);

// CP932 to UTF-8; a byte sequence that is not CP932 becomes '?'.
std::string Cp932ToUtf8(std::string_view text);

// Strict conversions: false (and *out unspecified) when a character has no
// counterpart in the other encoding.
bool ConvertCp932ToUtf8(std::string_view text, std::string *out);
bool ConvertUtf8ToCp932(std::string_view text, std::string *out);

// ASCII letters to lower case, leaving the second bytes of double-byte
// characters alone (0x41..0x5A are valid trail bytes).
std::string FoldCp932Case(std::string_view text);

// Case-insensitive CP932 order: characters are compared as code units, a
// single byte (ASCII letters lowered) as its value, a double-byte character
// as lead * 256 + trail; a string that ends first is less. <0, 0 or >0.
int CompareCp932NoCase(std::string_view a, std::string_view b);

// Length of the folder part of a CP932 path: everything up to and including
// its last `\` or `/`, 0 when it has none. A double-byte character whose
// second byte is 0x5C is not a separator.
size_t FolderPartLength(std::string_view path);
