// Built-ins called as a script calls them, for the benchmarks: the argument
// words laid out once in script memory, then the handler run directly.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "vm/arena.h"
#include "vm/builtins.h"

struct Call {
  BuiltinNumber number;
  uint32_t args;

  Call(BuiltinNumber n, std::initializer_list<uint32_t> words) : number(n), args(ArenaAlloc(64, true)) {
    uint32_t address = args;
    for (uint32_t word : words) ArenaStore(address, word), address += 4;
  }
  uint32_t operator()() const { return BuiltinTable[number].handler(BuiltinArgs{args}); }
};

// A copy of the record in script memory.
template <class Record>
uint32_t InScript(const Record &record) {
  const uint32_t address = ArenaAlloc(sizeof(Record), false);
  ArenaStore(address, record);
  return address;
}
