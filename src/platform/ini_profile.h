// INI profiles as games read and write them through the Windows profile calls.
//
// A profile is lines of "[section]" headers and "key=value" entries, ended by
// "\n" or "\r\n"; other lines (comments, junk) are kept but never match.
// Section and key names match regardless of ASCII case (CP932 double-byte
// characters are units); spaces, tabs and stray carriage returns around names
// and values do not count; the first matching section and, in it, the first
// matching key win. Entries before the first header belong to no section and
// are never read. Names and values are CP932 bytes, never converted; file
// names are host paths.
//
// All calls share one lock, so a write and a read of a file never interleave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value, trimmed and with one pair of matching surrounding quotes (" or ')
// removed; fallback when the file, section or key is missing, the file cannot
// be read, or a name is empty.
std::string ReadProfileString(const std::string &file, std::string_view section, std::string_view key,
                              std::string_view fallback);

// An optional sign and the leading decimal digits of the value ("12abc" is 12,
// "abc" 0, " -7 " -7; overflow wraps like 32-bit arithmetic); fallback when
// ReadProfileString would give fallback or an empty value.
int32_t ReadProfileInt(const std::string &file, std::string_view section, std::string_view key, int32_t fallback);

// The names of the file's sections when section is empty, else the keys of
// the first section of that name, in file order, each name once whatever its
// case; empty when the file cannot be read.
std::vector<std::string> ReadProfileNames(const std::string &file, std::string_view section);

// Sets key=value, creating the file, the section (at the end) and the key
// (after the last entry of its section) as needed. Every other line and the
// file's line ending stay as they were; an existing entry keeps its spelling
// and layout. The new text goes to a temporary file in the same folder that is
// synced and renamed over the old one, which keeps its permission bits.
// False, and the old file untouched, when the file cannot be read or written,
// a name is empty, or a name or value would change the file's structure (a
// line break anywhere, '=' in the key, a key starting with '[').
bool WriteProfileString(const std::string &file, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes key's line from section, or, when key is empty, the whole section
// (its header and every line up to the next header), with the same atomic
// replacement. True when there is nothing to remove (no file, section or
// key) or it was removed; false when the file cannot be read or written or
// the section name is empty.
bool DeleteProfileEntry(const std::string &file, std::string_view section, std::string_view key);
