// crc16 and crc32 against the published check values of CRC-16/GENIBUS and
// CRC-32/BZIP2, and values from Python's binascii.crc_hqx and zlib.crc32
// (bit-reversed in and out for BZIP2).
#include <gtest/gtest.h>

#include <string>

#include "builtin_call.h"
#include "runtime/runtime_builtins.h"
#include "vm/arena.h"

namespace {

class ChecksumTest : public testing::Test {
 protected:
  void SetUp() override { BindChecksumBuiltins(); }
};

TEST_F(ChecksumTest, KnownValues) {
  std::string block256;
  for (int i = 0; i < 256; i++) block256 += static_cast<char>(i);
  struct Case {
    std::string data;
    uint32_t crc16, crc32;
  };
  const Case cases[] = {
      {"123456789", 0xFFFFD64E, 0xFC891918}, {"", 0xFFFF0000, 0},
      {"a", 0xFFFF6288, 0x19939B6B},         {"The quick brown fox jumps over the lazy dog", 0xFFFF7022, 0x459DEE61},
      {block256, 0xFFFFC042, 0xB6B5EE95},
  };
  for (const Case &c : cases) {
    uint32_t data = ScriptString(c.data);
    uint32_t len = static_cast<uint32_t>(c.data.size());
    EXPECT_EQ(CallBuiltin(BI_crc16, {data, len}), c.crc16) << c.data;
    EXPECT_EQ(CallBuiltin(BI_crc32, {data, len}), c.crc32) << c.data;
    ArenaFree(data);
  }
}

TEST_F(ChecksumTest, LengthLimitsTheBlock) {
  uint32_t data = ScriptString("123456789 and more");
  struct Case {
    uint32_t len, crc16, crc32;
  };
  const Case cases[] = {
      {9, 0xFFFFD64E, 0xFC891918},
      {0, 0xFFFF0000, 0},
      {static_cast<uint32_t>(-5), 0xFFFF0000, 0},  // a negative count is no data
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CallBuiltin(BI_crc16, {data, c.len}), c.crc16) << static_cast<int32_t>(c.len);
    EXPECT_EQ(CallBuiltin(BI_crc32, {data, c.len}), c.crc32) << static_cast<int32_t>(c.len);
  }
  // Ranges that leave script memory give 0.
  for (BuiltinNumber number : {BI_crc16, BI_crc32}) {
    EXPECT_EQ(CallBuiltin(number, {0, 4}), 0u);
    EXPECT_EQ(CallBuiltin(number, {data, 0x7FFFFFFF}), 0u);
  }
  ArenaFree(data);
}

}  // namespace
