// Arbitrary formats over arbitrary argument words: the text stays within its
// limit and nothing outside script memory is read.
#include <cstring>
#include <string_view>

#include "runtime/format.h"
#include "vm/arena.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The words: the first 64 bytes, half of them addresses inside a small
  // block of script strings; the format: the rest.
  constexpr size_t kWords = 16;
  static uint32_t strings = [] {
    uint32_t block = ArenaAlloc(64, true);
    std::memcpy(ArenaSpan(block, 20), "abc\0\x83\x5C\x95\x5C\0unterminated", 20);
    return block;
  }();
  if (size < 4 * kWords) return 0;
  uint32_t args = ArenaAlloc(4 * kWords, false);
  for (size_t k = 0; k < kWords; k++) {
    uint32_t word;
    std::memcpy(&word, data + 4 * k, 4);
    if (k % 2 == 1) word = strings + word % 80;  // some inside, some past the block
    ArenaStore(args + static_cast<uint32_t>(4 * k), word);
  }
  std::string_view format(reinterpret_cast<const char *>(data) + 4 * kWords, size - 4 * kWords);
  std::string text = FormatScriptText(format, BuiltinArgs{args}, 0, 4095);
  if (text.size() > 4095) __builtin_trap();
  ArenaFree(args);
  return 0;
}
