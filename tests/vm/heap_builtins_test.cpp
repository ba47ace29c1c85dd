// The heap built-ins, called through the table with arguments laid out in
// script memory as a call would push them.
#include <cstring>
#include <initializer_list>

#include "builtin_call.h"
#include "vm_fixture.h"

namespace {

// Binding the machine's handlers in SetUp means each test calls them through the table even if an
// earlier test rebound some rows.
class HeapBuiltinsTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    BindVmBuiltins();
  }

  // The words are given in source order, first argument first.
  static uint32_t Call(BuiltinNumber number, std::initializer_list<uint32_t> words) {
    return CallBuiltin(number, words);
  }

  // A fresh block holding the bytes.
  static uint32_t Block(std::initializer_list<uint8_t> bytes) {
    // Makes an arena block exactly the size of the list and copies the bytes into it.
    uint32_t block = ArenaAlloc(static_cast<uint32_t>(bytes.size()), false);
    std::memcpy(ArenaSpan(block, static_cast<uint32_t>(bytes.size())), bytes.begin(), bytes.size());
    return block;
  }

  static std::vector<uint8_t> Bytes(uint32_t address, uint32_t n) {
    const uint8_t *p = ArenaSpan(address, n);
    return std::vector<uint8_t>(p, p + n);
  }
};

// realloc to 100000 keeps the first 100 bytes, free returns 1 both for a block and for 0, a
// request larger than the arena returns 0, and realloc of 0 acts as malloc.
TEST_F(HeapBuiltinsTest, MallocReallocFree) {
  uint32_t block = Call(BI_malloc, {100});
  ASSERT_NE(block, 0u);
  EXPECT_GE(ArenaBlockSize(block), 100u);
  std::memset(ArenaSpan(block, 100), 0x5A, 100);
  uint32_t grown = Call(BI_realloc, {block, 100000});
  ASSERT_NE(grown, 0u);
  EXPECT_EQ(Bytes(grown, 100), std::vector<uint8_t>(100, 0x5A));
  EXPECT_EQ(Call(BI_free, {grown}), 1u);
  EXPECT_EQ(ArenaBlockSize(grown), 0u);
  EXPECT_EQ(Call(BI_free, {0}), 1u);
  EXPECT_EQ(Call(BI_malloc, {0xFFFFFFF0u}), 0u);  // more than the arena holds
  uint32_t fresh = Call(BI_realloc, {0, 32});      // a null block allocates
  EXPECT_NE(fresh, 0u);
  Call(BI_free, {fresh});
}

// memcmp compares bytes as unsigned and returns exactly 1, -1 or 0; memswap with length 0 changes
// nothing; memset stores only the low byte, so 0x1FF writes 0xFF.
TEST_F(HeapBuiltinsTest, ByteOperations) {
  uint32_t a = Block({1, 2, 3, 4, 5, 0x80, 7, 8});
  uint32_t b = Block({1, 2, 3, 4, 5, 0x7F, 0, 0});
  EXPECT_EQ(Call(BI_memcmp, {a, b, 8}), 1u);  // unsigned: 0x80 > 0x7F
  EXPECT_EQ(Call(BI_memcmp, {b, a, 8}), static_cast<uint32_t>(-1));
  EXPECT_EQ(Call(BI_memcmp, {a, b, 5}), 0u);

  EXPECT_EQ(Call(BI_memswap, {a, b, 0}), 1u);
  EXPECT_EQ(Bytes(a, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80, 7, 8}));
  EXPECT_EQ(Call(BI_memswap, {a + 5, b + 5, 3}), 1u);
  EXPECT_EQ(Bytes(a, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x7F, 0, 0}));
  EXPECT_EQ(Bytes(b, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80, 7, 8}));

  EXPECT_EQ(Call(BI_memset, {a, 0x1FF, 4}), 1u);  // the low byte of the value
  EXPECT_EQ(Bytes(a, 8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 5, 0x7F, 0, 0}));

  EXPECT_EQ(Call(BI_memcpy, {a, b, 8}), 1u);
  EXPECT_EQ(Bytes(a, 8), Bytes(b, 8));
  // Moving 6 bytes of {1,2,3,4,5,0x80,7,8} up by 2 copies from the end first, keeping 1,2 in the
  // first two bytes and giving {1,2,1,2,3,4,5,0x80}.
  EXPECT_EQ(Call(BI_memmove, {b + 2, b, 6}), 1u);  // overlapping, upwards
  EXPECT_EQ(Bytes(b, 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 0x80}));
  // Copying 6 bytes from b+2 down to b gives {1,2,3,4,5,0x80} in front and leaves the last two
  // bytes, 5 and 0x80, as they were.
  EXPECT_EQ(Call(BI_memcpy, {b, b + 2, 6}), 1u);  // overlapping, downwards
  EXPECT_EQ(Bytes(b, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80, 5, 0x80}));
  ArenaFree(a);
  ArenaFree(b);
}

// Each range either starts where the test expects no script memory (0, 0x100, 0xFFFF..., 0xFFFE)
// or has an end that runs past 32 bits or past the arena; every call returns 0 and a's bytes stay
// 1, 2, 3, 4.
TEST_F(HeapBuiltinsTest, RangesOutsideScriptMemoryFailWithoutTouchingIt) {
  uint32_t a = Block({1, 2, 3, 4});
  const uint32_t unmapped = 0xFFFFFF00u;
  struct Case {
    BuiltinNumber number;
    std::initializer_list<uint32_t> words;
  };
  const Case cases[] = {
      {BI_memcpy, {0, a, 4}},          {BI_memcpy, {a, 0x100, 4}},   {BI_memmove, {unmapped, a, 4}},
      {BI_memmove, {a, a, 0xFFFFFFFF}}, {BI_memset, {0, 0, 4}},       {BI_memset, {a, 0, 0x80000000}},
      {BI_memcmp, {a, unmapped, 4}},    {BI_memswap, {a, 0xFFFE, 4}}, {BI_memswap, {0xFFFFFFFE, a, 4}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Call(c.number, c.words), 0u) << BuiltinTable[c.number].name;
    EXPECT_EQ(Bytes(a, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << BuiltinTable[c.number].name;
  }
  // An empty range touches nothing, wherever it points.
  EXPECT_EQ(Call(BI_memcpy, {0, 0, 0}), 1u);
  ArenaFree(a);
}

}  // namespace
