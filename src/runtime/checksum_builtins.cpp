// crc16 and crc32: both shift most-significant bit first, unreflected.
#include <array>

#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"

namespace {

// Entry i is i at the top of a width-bit register, stepped eight times.
template <int width, uint32_t polynomial>
constexpr std::array<uint32_t, 256> CrcTable() {
  constexpr uint32_t top = uint32_t{1} << (width - 1);
  constexpr uint32_t mask = 0xFFFFFFFFu >> (32 - width);
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i << (width - 8);
    for (int step = 0; step < 8; step++) r = ((r & top) != 0 ? (r << 1) ^ polynomial : r << 1) & mask;
    table[i] = r;
  }
  return table;
}

constexpr auto kCrc16Table = CrcTable<16, 0x1021>();
constexpr auto kCrc32Table = CrcTable<32, 0x04C11DB7>();

// The data bytes, or false when the range is bad; len <= 0 is no data.
bool Data(BuiltinArgs args, const uint8_t **data, uint32_t *size) {
  int32_t len = args.integer(1);
  *size = len > 0 ? static_cast<uint32_t>(len) : 0;
  *data = ArenaSpan(args.word(0), *size);
  return *data != nullptr;
}

// The upper half of the result is all ones: the register is complemented
// after widening to 32 bits.
uint32_t Crc16(BuiltinArgs args) {
  const uint8_t *data;
  uint32_t size;
  if (!Data(args, &data, &size)) return 0;
  uint32_t r = 0xFFFF;
  for (uint32_t i = 0; i < size; i++) r = ((r << 8) & 0xFFFF) ^ kCrc16Table[(r >> 8) ^ data[i]];
  return ~r;
}

uint32_t Crc32(BuiltinArgs args) {
  const uint8_t *data;
  uint32_t size;
  if (!Data(args, &data, &size)) return 0;
  uint32_t r = 0xFFFFFFFF;
  for (uint32_t i = 0; i < size; i++) r = (r << 8) ^ kCrc32Table[(r >> 24) ^ data[i]];
  return ~r;
}

const BuiltinBinding kChecksumBuiltins[] = {
    {BI_crc16, Crc16},
    {BI_crc32, Crc32},
};

}  // namespace

void BindChecksumBuiltins() { BindBuiltins(kChecksumBuiltins); }
