// Calling built-ins from tests as a script would: argument words and strings
// laid out in script memory, the handler run under BuiltinLock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "vm/builtins.h"

uint32_t CallBuiltin(BuiltinNumber number, std::initializer_list<uint32_t> words);

// A NUL-terminated copy of text in script memory; the caller frees it.
uint32_t ScriptString(std::string_view text);

uint32_t CallBuiltin(BuiltinNumber number, const std::vector<uint32_t> &words);
