// The random generator, the lookup tables and the math built-ins.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string_view>

#include "builtin_call.h"
#include "platform/clock.h"
#include "runtime/lookup_tables.h"
#include "runtime/random.h"
#include "runtime/runtime_builtins.h"

namespace {

// The Word overloads turn a value into the word a built-in takes: a float by its bit pattern, an
// int by two's-complement conversion.
uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }
float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

// The reference engine in the state the 1998 seeding makes: each word holds
// the high halves of two steps of x = 69069 x + 1, and no word drawn yet.
std::mt19937 ReferenceEngine(uint32_t seed) {
  // The engine is loaded through its standard text form: the 624 state words, then the count after
  // them.
  std::ostringstream state;
  uint32_t x = seed;
  for (int i = 0; i < 624; i++) {
    // The upper 16 bits of the current x form the high half; the next step's upper 16 bits fill
    // the low half.
    uint32_t high = x & 0xFFFF0000;
    x = 69069 * x + 1;
    state << (high | (x >> 16)) << ' ';
    // Advancing again means each state word uses two steps, and the next word starts from a fresh
    // one.
    x = 69069 * x + 1;
  }
  state << 624;
  std::mt19937 engine;
  std::istringstream(state.str()) >> engine;
  return engine;
}

TEST(RandomTest, MatchesTheStandardEngineFromTheSameState) {
  for (uint32_t seed : {0u, 1u, 4357u, 0xDEADBEEFu}) {
    std::mt19937 reference = ReferenceEngine(seed);
    MersenneTwister generator;
    generator.Seed(seed);
    // 5000 draws cross the 624-word state about eight times, so each regeneration is compared too;
    // ASSERT stops at the first mismatch for a seed.
    for (int i = 0; i < 5000; i++) ASSERT_EQ(generator.Next(), reference()) << "seed " << seed << " draw " << i;
  }
}

TEST(RandomTest, UnseededGeneratorSeedsItselfWith4357) {
  MersenneTwister unseeded, seeded;
  seeded.Seed(4357);
  // An unseeded generator gives the same draws as one seeded with 4357.
  for (int i = 0; i < 1000; i++) ASSERT_EQ(unseeded.Next(), seeded.Next());
}

TEST(RandomTest, UnitFloatCoversZeroToJustBelowOne) {
  const struct {
    uint32_t draw;
    float expected;
  } cases[] = {
      {0, 0.0f},          {0x80000000, 0.0f},           {0x40000000, 0.5f},
      {0xC0000000, 0.5f}, {0x7FFFFFFF, 0x1.fffffep-1f}, {0x7FFFFF80, 0x1.fffffep-1f},
  };
  // The top bit makes no difference: 0x80000000 gives 0 like 0, and 0xC0000000 gives 0.5 like
  // 0x40000000. The highest 31-bit draws give 0x1.fffffep-1, the largest float below 1, never 1.
  for (const auto &c : cases) EXPECT_EQ(UnitFloat(c.draw), c.expected) << std::hex << c.draw;
}

TEST(MathTablesTest, HoldTheirDefiningValues) {
  ASSERT_TRUE(BuildLookupTables());
  ASSERT_TRUE(BuildLookupTables());  // a second build keeps the first
  const int32_t *sine = SineTable();
  const int32_t *arctangent = ArctangentTable();
  ASSERT_NE(sine, nullptr);
  ASSERT_NE(arctangent, nullptr);
  EXPECT_EQ(sine[0], 0);
  // A full turn is 2048 entries (512 is a quarter), and values are scaled so 65536 is one; entry
  // 128 is π/8, and 0.382683 × 65536 gives 25079.
  EXPECT_EQ(sine[128], 25079);  // sin(π/8) = 0.382683...
  EXPECT_EQ(sine[256], 46340);  // 65536 / √2 = 46340.95
  EXPECT_EQ(sine[512], 65536);
  EXPECT_EQ(sine[1024], 0);
  EXPECT_EQ(sine[1280], -46340);  // truncated toward zero
  EXPECT_EQ(sine[1536], -65536);
  // Past entry 2048 the table repeats the first turn entry for entry.
  for (int i = 2048; i < kSineTableSize; i++) ASSERT_EQ(sine[i], sine[i - 2048]) << i;
  EXPECT_EQ(arctangent[0], 0);
  // The index is the ratio y/x scaled so 256 means 1, and results use the 2048-per-turn angle:
  // 0.4636 / 2π × 2048 = 151.1, kept as 151.
  EXPECT_EQ(arctangent[128], 151);  // atan(0.5) = 0.4636 rad
  EXPECT_EQ(arctangent[256], 256);
}

// The same values in every run: the first draws of a fresh generator.
TEST(MathTablesTest, NoiseIsTheFirstDrawsOfAFreshGenerator) {
  const float *noise = NoiseTable();
  ASSERT_NE(noise, nullptr);
  MersenneTwister generator;
  for (int i = 0; i < kNoiseTableSize; i++) {
    // Because a fresh generator seeds itself with 4357, the table holds the same values in every
    // run.
    ASSERT_EQ(noise[i], UnitFloat(generator.Next())) << i;
    ASSERT_LT(noise[i], 1.0f);
  }
}

class MathBuiltinsTest : public testing::Test {
 protected:
  // Binding runs before each test so that CallBuiltin reaches the math built-ins.
  void SetUp() override { BindMathBuiltins(); }
};

TEST_F(MathBuiltinsTest, RandAndRandomDrawFromTheSeededGenerator) {
  EXPECT_EQ(CallBuiltin(BI_srand, {1}), 1u);
  std::array<uint32_t, 100> first;
  for (uint32_t &value : first) value = CallBuiltin(BI_rand, {});
  CallBuiltin(BI_srand, {1});
  MersenneTwister reference;
  reference.Seed(1);
  for (uint32_t value : first) {
    EXPECT_EQ(CallBuiltin(BI_rand, {}), value);
    // rand is Next() with the top bit cleared, so it ranges from 0 to 0x7FFFFFFF.
    EXPECT_EQ(value, reference.Next() & 0x7FFFFFFF);
  }
  // random draws from the same generator as rand: after 100 rand calls it gives UnitFloat of the
  // 101st draw.
  EXPECT_EQ(AsFloat(CallBuiltin(BI_random, {})), UnitFloat(reference.Next()));
}

TEST_F(MathBuiltinsTest, RandNeverNegativeAndRandomNeverOne) {
  CallBuiltin(BI_srand, {12345});
  for (int i = 0; i < 200000; i++) {
    ASSERT_GE(static_cast<int32_t>(CallBuiltin(BI_rand, {})), 0);
    float value = AsFloat(CallBuiltin(BI_random, {}));
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 1.0f);
  }
}

// Seed 0 takes the tick count, which lies between the two readings around the call.
TEST_F(MathBuiltinsTest, SrandZeroSeedsFromTheClock) {
  uint32_t before = TickCount();
  EXPECT_EQ(CallBuiltin(BI_srand, {0}), 1u);
  uint32_t after = TickCount();
  uint32_t drawn = CallBuiltin(BI_rand, {});
  bool found = false;
  // The != bound includes after and still ends if the tick counter wraps past 0xFFFFFFFF between
  // the readings.
  for (uint32_t tick = before; tick != after + 1 && !found; tick++) {
    MersenneTwister candidate;
    candidate.Seed(tick);
    found = (candidate.Next() & 0x7FFFFFFF) == drawn;
  }
  EXPECT_TRUE(found);
}

TEST_F(MathBuiltinsTest, IntegerFunctions) {
  const struct {
    BuiltinNumber number;
    int32_t n, expected;
  } cases[] = {
      {BI_abs, -7, 7},  {BI_abs, 7, 7}, {BI_abs, 0, 0}, {BI_abs, INT_MIN, INT_MIN}, {BI_abs, INT_MAX, INT_MAX},
      {BI_sgn, -7, -1}, {BI_sgn, 0, 0}, {BI_sgn, 9, 1}, {BI_sgn, INT_MIN, -1},      {BI_sgn, INT_MAX, 1},
  };
  // abs(INT_MIN) is expected back as INT_MIN, the wrapped negation, and sgn(INT_MIN) as -1.
  for (const auto &c : cases)
    EXPECT_EQ(static_cast<int32_t>(CallBuiltin(c.number, {Word(c.n)})), c.expected) << c.number << " " << c.n;
}

TEST_F(MathBuiltinsTest, TableSineAndCosine) {
  const struct {
    int32_t angle, sine, cosine;
  } cases[] = {
      {0, 0, 65536},       {512, 65536, 0},   {1024, 0, -65536}, {1536, -65536, 0},      {2048, 0, 65536},
      {256, 46340, 46340}, {-512, -65536, 0}, {-1, -201, 65535}, {2048 + 512, 65536, 0}, {INT_MIN, 0, 65536},
  };
  for (const auto &c : cases) {
    // Angles wrap modulo 2048: -512 acts as 1536, 2560 as 512, and INT_MIN, a multiple of 2048, as
    // 0. -1 reads entry 2047, so its sine is -201 and its cosine is 65535.
    EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_tsin, {Word(c.angle)})), c.sine) << c.angle;
    EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_tcos, {Word(c.angle)})), c.cosine) << c.angle;
  }
}

TEST_F(MathBuiltinsTest, TableArctangent) {
  const struct {
    int32_t x, y, angle;
  } cases[] = {
      {0, 0, 0},       {1, 0, 0},
      {0, 1, 512},     {-1, 0, 1024},
      {0, -1, 1536},   {5, 5, 256},
      {-5, 5, 768},    {-5, -5, 1280},
      {5, -5, 1792},   {2, 1, 151},
      {1, 2, 361},     {-2, 1, 873},
      {2, -1, 1897},   {INT_MIN, INT_MIN, 1280},
      {INT_MAX, 0, 0}, {1, INT_MAX, 512},
  };
  // Arguments are x then y; the results follow the quadrants from one base angle: (2,1) gives 151,
  // (1,2) gives 512 − 151 = 361, (-2,1) gives 1024 − 151 = 873 and (2,-1) gives 2048 − 151 = 1897.
  // (INT_MIN, INT_MIN) gives 1280 as (-5,-5) does.
  for (const auto &c : cases)
    EXPECT_EQ(CallBuiltin(BI_tatan, {Word(c.x), Word(c.y)}), static_cast<uint32_t>(c.angle)) << c.x << ", " << c.y;
}

TEST_F(MathBuiltinsTest, FloatFunctionsFollowTheMathLibrary) {
  const double inf = INFINITY, nan = NAN;
  const struct {
    BuiltinNumber number;
    float x, y;
    double expected;
  } cases[] = {
      {BI_fabs, -2.5f, 0, 2.5},
      {BI_fabs, -0.0f, 0, 0.0},
      {BI_sqrt, 2, 0, std::sqrt(2.0)},
      {BI_sqrt, -1, 0, nan},
      {BI_pow, 2, 10, 1024},
      {BI_pow, 2, 0.5f, std::sqrt(2.0)},
      {BI_pow, 0, -1, inf},
      {BI_log, 10, 0, std::log(10.0)},
      {BI_log, 0, 0, -inf},
      {BI_log, -1, 0, nan},
      {BI_exp, 1, 0, std::numbers::e},
      {BI_exp, 100, 0, inf},  // beyond single precision
      {BI_floor, -1.5f, 0, -2},
      {BI_floor, 2.75f, 0, 2},
      {BI_ceil, -1.5f, 0, -1},
      {BI_ceil, 2.25f, 0, 3},
      {BI_sin, 1, 0, std::sin(1.0)},
      {BI_cos, 1, 0, std::cos(1.0)},
      {BI_tan, 1, 0, std::tan(1.0)},
      {BI_asin, 0.5f, 0, std::numbers::pi / 6},
      {BI_asin, 2, 0, nan},
      {BI_acos, 0.5f, 0, std::numbers::pi / 3},
      {BI_atan, 1, -1, 3 * std::numbers::pi / 4},  // atan(y, x)
      {BI_atan, -1, 0, -std::numbers::pi / 2},
  };
  for (const auto &c : cases) {
    // Every call is passed two words; one-argument functions receive y as a zero word.
    float result = AsFloat(CallBuiltin(c.number, {Word(c.x), Word(c.y)}));
    // A NaN is checked with isnan, because NaN never compares equal; other results are checked
    // within EXPECT_FLOAT_EQ's few-ULP tolerance after rounding the double to float.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(result)) << c.number << " " << c.x;
    else
      EXPECT_FLOAT_EQ(result, static_cast<float>(c.expected)) << c.number << " " << c.x << " " << c.y;
  }
}

TEST_F(MathBuiltinsTest, FtoaWritesPercentF) {
  const struct {
    float value;
    const char *text;
  } cases[] = {
      {3.25f, "3.250000"},           {-0.5f, "-0.500000"}, {1.0f / 3, "0.333333"},
      {1e10f, "10000000000.000000"}, {INFINITY, "inf"},
  };
  // 64 bytes hold the longest expected text, "10000000000.000000", with its terminator.
  uint32_t buffer = ArenaAlloc(64, true);
  for (const auto &c : cases) {
    EXPECT_EQ(CallBuiltin(BI_ftoa, {buffer, Word(c.value)}), 1u);
    std::string_view text;
    ASSERT_TRUE(ArenaString(buffer, &text));
    EXPECT_EQ(text, c.text);
  }
  ArenaFree(buffer);
  // With a null buffer, or one at 0xFFFFFFFC where only four bytes remain below the top of the
  // address space, ftoa returns 0.
  EXPECT_EQ(CallBuiltin(BI_ftoa, {0, Word(1.0f)}), 0u);
  EXPECT_EQ(CallBuiltin(BI_ftoa, {0xFFFFFFFC, Word(1.0f)}), 0u);
}

}  // namespace
