// Windows name rules for directory searches: wildcard patterns and 8.3 short
// names. Names are CP932; a double-byte character is one unit, and only
// ASCII letters have a case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the name holds '*' or '?'.
bool HasWildcards(std::string_view name);

// Whether name matches a search pattern as Windows matches them, ignoring
// case: '*' is any run of characters; '*' before a '.' stops short of the
// name's last '.'; '?' is one character, or none at a '.' or the end of the
// name; a '.' before a wildcard or at the end of the pattern also matches the
// end of the name. So "*.*" matches every name, "*." the names without a
// dot, and "save?.dat" both save1.dat and save.dat.
bool MatchesWildcards(std::string_view pattern, std::string_view name);

// The 8.3 names of a folder's entries, in the same order: a name that is a
// valid 8.3 name already gives itself upper-cased; any other gives
// BASE~N.EXT from its first characters, numbered to be unique in the folder;
// "." and ".." give "".
std::vector<std::string> ShortNames(const std::vector<std::string> &names);
