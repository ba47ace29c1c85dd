// The built-in table: what `trap N` calls.
//
// The rows' kind, name and argument count come from builtin_list.h. Handlers
// are bound at start-up by the subsystem that implements them; a row nobody
// has bound answers 0, the result a service that does not exist gives.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "vm/arena.h"
#include "vm/builtin_list.h"

enum BuiltinNumber : int {
#define TAMRIS_BUILTIN_ENUM(number, kind, name, argc) BI_##name = number,
  TAMRIS_BUILTINS(TAMRIS_BUILTIN_ENUM)
#undef TAMRIS_BUILTIN_ENUM
};

inline constexpr int kBuiltinCount = 327;

// The argument words of one call: word k lies at address + 4k, the first
// argument first. A word that cannot be read is 0.
struct BuiltinArgs {
  uint32_t address;

  uint32_t word(int k) const {
    uint32_t value = 0;
    ArenaLoad(address + 4 * static_cast<uint32_t>(k), &value);
    return value;
  }
  int32_t integer(int k) const { return static_cast<int32_t>(word(k)); }
  float real(int k) const { return std::bit_cast<float>(word(k)); }
};

using BuiltinHandler = uint32_t (*)(BuiltinArgs args);

struct BuiltinEntry {
  int32_t kind;  // 1: the slice ends after the call
  const char *name;
  BuiltinHandler handler;
  int32_t argc;  // -1: variadic, never checked
};

extern BuiltinEntry BuiltinTable[kBuiltinCount];

struct BuiltinBinding {
  BuiltinNumber number;
  BuiltinHandler handler;
};

void BindBuiltins(std::span<const BuiltinBinding> bindings);
// Whether a subsystem has bound row number yet.
bool IsBuiltinBound(int number);

// Binds the machine's own built-ins: control, threads and the heap.
void BindVmBuiltins();
void BindControlBuiltins();
void BindThreadBuiltins();
void BindHeapBuiltins();
