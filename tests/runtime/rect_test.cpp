// The rectangle built-ins, called as a script calls them with the rectangles
// in script memory.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "script_memory_test.h"
#include "runtime/runtime_builtins.h"

namespace {

using Rect = std::array<int32_t, 4>;  // left, top, right, bottom

// Targets are prefilled with 7s so that any field the built-in fails to write shows up in the
// result.
constexpr Rect kJunk = {7, 7, 7, 7};
// Passed wherever a rectangle is wanted; the tests expect it to fail just as 0 does.
constexpr uint32_t kUnmapped = 0xFFFFFF00u;

class RectTest : public ScriptMemoryTest {
 protected:
  void SetUp() override { BindRectBuiltins(); }

  // Stores the four fields in a new 16-byte block of script memory and returns its address.
  uint32_t Put(const Rect &r) {
    uint32_t address = Keep(ArenaAlloc(sizeof(Rect), false));
    ArenaStore(address, r);
    return address;
  }

  static Rect Get(uint32_t address) {
    Rect r{};
    // Reads the four fields back, so a test sees exactly what the built-in left there.
    ArenaLoad(address, &r);
    return r;
  }
};

// The built-in's arguments are the first rectangle, then the operands, then
// the values; `after` is the first rectangle once it has run.
struct Case {
  const char *what;
  BuiltinNumber number;
  Rect target;
  std::vector<Rect> operands;
  std::vector<int32_t> values;
  // result is the built-in's return word, and after is the target's fields once it has run.
  uint32_t result;
  Rect after;
};

// Right and bottom are exclusive: a point at 19 is inside and one at 20 is outside, and rectangles
// sharing the edge 10 do not intersect. set keeps fields unsorted, and setwh adds the size, so 10
// + 30 gives 40 and INT_MAX + 1 wraps to INT_MIN. A reversed or zero-size rectangle counts as
// empty, so union skips it, and a failed intersect or union zeroes the target and returns 0.
// inflate leaves a rectangle reversed past empty as it is, such as 16..14. check returns 1 for
// empty and 0 for filled.
const Case kCases[] = {
    {"empty", BI_rc_empty, kJunk, {}, {}, 1, {0, 0, 0, 0}},
    {"set keeps the order", BI_rc_set, kJunk, {}, {5, 6, 1, 2}, 1, {5, 6, 1, 2}},
    {"setwh", BI_rc_setwh, kJunk, {}, {10, 20, 30, 40}, 1, {10, 20, 40, 60}},
    {"setwh negative size", BI_rc_setwh, kJunk, {}, {10, 20, -30, -5}, 1, {10, 20, -20, 15}},
    {"setwh wraps", BI_rc_setwh, kJunk, {}, {INT_MAX, 0, 1, 1}, 1, {INT_MAX, 0, INT_MIN, 1}},
    {"copy", BI_rc_copy, kJunk, {{1, -2, 3, -4}}, {}, 1, {1, -2, 3, -4}},
    {"move", BI_rc_move, {0, 0, 10, 10}, {}, {5, -3}, 1, {5, -3, 15, 7}},
    {"intersect overlapping", BI_rc_intersect, kJunk, {{0, 0, 10, 10}, {5, 5, 20, 20}}, {}, 1, {5, 5, 10, 10}},
    {"intersect contained", BI_rc_intersect, kJunk, {{0, 0, 10, 10}, {2, 3, 4, 5}}, {}, 1, {2, 3, 4, 5}},
    {"intersect touching", BI_rc_intersect, kJunk, {{0, 0, 10, 10}, {10, 0, 20, 10}}, {}, 0, {0, 0, 0, 0}},
    {"intersect disjoint", BI_rc_intersect, kJunk, {{0, 0, 10, 10}, {30, 30, 40, 40}}, {}, 0, {0, 0, 0, 0}},
    {"intersect reversed operand", BI_rc_intersect, kJunk, {{10, 10, 0, 0}, {0, 0, 10, 10}}, {}, 0, {0, 0, 0, 0}},
    {"union", BI_rc_union, kJunk, {{0, 0, 10, 10}, {5, 5, 20, 20}}, {}, 1, {0, 0, 20, 20}},
    {"union disjoint", BI_rc_union, kJunk, {{0, 0, 1, 1}, {10, -10, 11, -9}}, {}, 1, {0, -10, 11, 1}},
    {"union empty first", BI_rc_union, kJunk, {{0, 0, 0, 0}, {5, 5, 6, 6}}, {}, 1, {5, 5, 6, 6}},
    {"union reversed second", BI_rc_union, kJunk, {{5, 5, 6, 6}, {-9, -9, -20, 50}}, {}, 1, {5, 5, 6, 6}},
    {"union both empty", BI_rc_union, kJunk, {{1, 1, 1, 5}, {4, 4, 9, 4}}, {}, 0, {0, 0, 0, 0}},
    {"inflate", BI_rc_inflate, {10, 10, 20, 20}, {}, {2, 3}, 1, {8, 7, 22, 23}},
    {"inflate shrinks", BI_rc_inflate, {10, 10, 20, 20}, {}, {-2, -3}, 1, {12, 13, 18, 17}},
    {"inflate past empty", BI_rc_inflate, {10, 10, 20, 20}, {}, {-6, -1}, 1, {16, 11, 14, 19}},
    {"in at left, top", BI_rc_in, {10, 10, 20, 20}, {}, {10, 10}, 1, {10, 10, 20, 20}},
    {"in at last pixel", BI_rc_in, {10, 10, 20, 20}, {}, {19, 19}, 1, {10, 10, 20, 20}},
    {"in at right", BI_rc_in, {10, 10, 20, 20}, {}, {20, 15}, 0, {10, 10, 20, 20}},
    {"in at bottom", BI_rc_in, {10, 10, 20, 20}, {}, {15, 20}, 0, {10, 10, 20, 20}},
    {"in left of left", BI_rc_in, {10, 10, 20, 20}, {}, {9, 15}, 0, {10, 10, 20, 20}},
    {"in reversed", BI_rc_in, {20, 20, 10, 10}, {}, {15, 15}, 0, {20, 20, 10, 10}},
    {"check filled", BI_rc_check, {0, 0, 1, 1}, {}, {}, 0, {0, 0, 1, 1}},
    {"check no width", BI_rc_check, {3, 0, 3, 10}, {}, {}, 1, {3, 0, 3, 10}},
    {"check no height", BI_rc_check, {0, 4, 10, 4}, {}, {}, 1, {0, 4, 10, 4}},
    {"check reversed", BI_rc_check, {5, 6, 1, 2}, {}, {}, 1, {5, 6, 1, 2}},
};

TEST_F(RectTest, Algebra) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // The target always goes first, so words[0] is where after is read back.
    std::vector<uint32_t> words = {Put(c.target)};
    for (const Rect &operand : c.operands) words.push_back(Put(operand));
    for (int32_t value : c.values) words.push_back(static_cast<uint32_t>(value));
    // CallBuiltin takes a fixed list; pad to the longest argument count.
    words.resize(5);
    // Words past a built-in's own argument count are zero-padding.
    EXPECT_EQ(CallBuiltin(c.number, {words[0], words[1], words[2], words[3], words[4]}), c.result);
    // For rc_in and rc_check, after equals target, which shows those calls never write.
    EXPECT_EQ(Get(words[0]), c.after);
  }
}

TEST_F(RectTest, ResultMayBeAnOperand) {
  uint32_t a = Put({0, 0, 10, 10});
  uint32_t b = Put({5, 5, 20, 20});
  // a is both the result and the first operand, and it comes out right, so both operands are read
  // before the write.
  EXPECT_EQ(CallBuiltin(BI_rc_intersect, {a, a, b}), 1u);
  EXPECT_EQ(Get(a), (Rect{5, 5, 10, 10}));
  // a now lies inside b, so their union leaves b unchanged.
  EXPECT_EQ(CallBuiltin(BI_rc_union, {b, a, b}), 1u);
  EXPECT_EQ(Get(b), (Rect{5, 5, 20, 20}));
}

TEST_F(RectTest, MissingRectanglesFailWithoutWriting) {
  // rc_check with a missing rectangle returns 1, as for an empty one, while the other built-ins
  // return 0.
  EXPECT_EQ(CallBuiltin(BI_rc_check, {0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_rc_check, {kUnmapped}), 1u);
  uint32_t r = Put({1, 2, 3, 4});
  for (uint32_t missing : {0u, kUnmapped}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(CallBuiltin(BI_rc_empty, {missing}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_set, {missing, 1, 2, 3, 4}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_setwh, {missing, 1, 2, 3, 4}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_move, {missing, 1, 1}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_inflate, {missing, 1, 1}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_in, {missing, 0, 0}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_copy, {missing, r}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_copy, {r, missing}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_intersect, {r, missing, r}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_intersect, {r, r, missing}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_union, {r, missing, r}), 0u);
    EXPECT_EQ(CallBuiltin(BI_rc_union, {missing, r, r}), 0u);
  }
  // No failing call wrote to r, not even those with r as the target and a missing operand.
  EXPECT_EQ(Get(r), (Rect{1, 2, 3, 4}));
}

}  // namespace
