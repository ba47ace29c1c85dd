// Arbitrary bytes as a code stream and as a block to pack: decoding must stay
// inside its buffer and within the expansion limit, and every packed block
// must expand back to itself.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "files/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  constexpr uint64_t kCap = 1 << 20;
  const uint64_t limit = LzwExpansionLimit(size);
  const size_t room = static_cast<size_t>(std::min(limit, kCap));
  // One byte more than the limit allows, which a good stream never reaches.
  std::vector<uint8_t> out(room + 1);
  if (LzwDecode(input, out) && limit <= kCap && out[room] != 0) abort();

  if (size == 0) return 0;
  const std::vector<uint8_t> stream = LzwEncode(input);
  if (LzwExpansionLimit(stream.size()) < size) abort();
  std::vector<uint8_t> back(size);
  if (!LzwDecode(stream, back) || !std::equal(back.begin(), back.end(), input.begin())) abort();
  return 0;
}
