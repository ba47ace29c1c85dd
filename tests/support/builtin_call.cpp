// Calling built-ins from tests.
#include "builtin_call.h"

#include <cstring>
#include <mutex>

#include "vm/arena.h"
#include "vm/dispatch.h"

// Converts the braced list to a vector so both overloads share one body.
uint32_t CallBuiltin(BuiltinNumber number, std::initializer_list<uint32_t> words) {
  return CallBuiltin(number, std::vector<uint32_t>(words));
}

// Copies the words into one fresh arena block, four bytes apart, so the handler finds word i at
// args + 4 * i; for {7, 9} the block is 8 bytes with 9 at args + 4. The block is freed once the
// handler returns.
uint32_t CallBuiltin(BuiltinNumber number, const std::vector<uint32_t> &words) {
  uint32_t args = ArenaAlloc(static_cast<uint32_t>(4 * words.size()), false);
  uint32_t address = args;
  for (uint32_t word : words) {
    ArenaStore(address, word);
    address += 4;
  }
  uint32_t result;
  {
    // Only the handler call runs under BuiltinLock; the argument block is allocated and filled
    // before taking it.
    std::lock_guard lock(BuiltinLock);
    result = BuiltinTable[number].handler(BuiltinArgs{args});
  }
  ArenaFree(args);
  return result;
}

uint32_t ScriptString(std::string_view text) {
  // One byte more than the text for the terminator; the copy writes only the text's bytes, so that
  // last byte is whatever the allocation made with true leaves there.
  uint32_t address = ArenaAlloc(static_cast<uint32_t>(text.size() + 1), true);
  std::memcpy(ArenaSpan(address, static_cast<uint32_t>(text.size())), text.data(), text.size());
  return address;
}
