// Value noise, three-point curves and key frames.
#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

#include "builtin_call.h"
#include "runtime/lookup_tables.h"
#include "runtime/runtime_builtins.h"

namespace {

// Built-ins take and return 32-bit words, so floats cross the interface as their bit patterns.
uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }
float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

class CurveBuiltinsTest : public testing::Test {
 protected:
  // Four octaves with persistence 0.5 is the setting each test starts from, and TearDown sets it
  // again, because the noise settings outlive a single call.
  void SetUp() override {
    BindCurveBuiltins();
    ASSERT_EQ(CallBuiltin(BI_perlin_init, {4, Word(0.5f)}), 1u);
  }
  void TearDown() override { CallBuiltin(BI_perlin_init, {4, Word(0.5f)}); }

  // A curve built-in's float result; the fourth word is extra for three-argument ones.
  static float Call(BuiltinNumber number, float a, float b, float c, float d = 0) {
    // Three-argument built-ins such as linear ignore the fourth word.
    return AsFloat(CallBuiltin(number, {Word(a), Word(b), Word(c), Word(d)}));
  }

  static float Noise(float x, float y, float z) { return Call(BI_perlin_noise, x, y, z); }
};

// Bezier at 0.5 uses the quadratic weights 1/4, 1/2, 1/4. Neville passes through its three points
// at t = 0, 0.5 and 1, and linear uses only the outer two points.
TEST_F(CurveBuiltinsTest, ThreePointCurvesPassThroughTheirPoints) {
  const float points[][3] = {{0, 1, 4}, {-2, 7, 3}, {5, 5, 5}};
  for (const auto &p : points) {
    EXPECT_EQ(Call(BI_bezier, p[0], p[1], p[2], 0), p[0]);
    EXPECT_EQ(Call(BI_bezier, p[0], p[1], p[2], 1), p[2]);
    EXPECT_FLOAT_EQ(Call(BI_bezier, p[0], p[1], p[2], 0.5f), 0.25f * p[0] + 0.5f * p[1] + 0.25f * p[2]);
    EXPECT_EQ(Call(BI_neville, p[0], p[1], p[2], 0), p[0]);
    EXPECT_EQ(Call(BI_neville, p[0], p[1], p[2], 0.5f), p[1]);
    EXPECT_EQ(Call(BI_neville, p[0], p[1], p[2], 1), p[2]);
    EXPECT_EQ(Call(BI_linear, p[0], p[2], 0), p[0]);
    EXPECT_EQ(Call(BI_linear, p[0], p[2], 1), p[2]);
  }
  // 0, 1, 4 lie on u², sampled at u = 2t.
  EXPECT_FLOAT_EQ(Call(BI_neville, 0, 1, 4, 0.25f), 0.25f);
  // At t = 1.5, u = 3, so u² = 9; Neville extrapolates past t = 1.
  EXPECT_FLOAT_EQ(Call(BI_neville, 0, 1, 4, 1.5f), 9);
  EXPECT_FLOAT_EQ(Call(BI_linear, 2, 6, 0.25f), 3);
  // Linear also extrapolates: 2 + (6 − 2) × 2 = 10.
  EXPECT_FLOAT_EQ(Call(BI_linear, 2, 6, 2), 10);
}

// On lattice points the easing weights vanish and each octave reads one table
// entry; halfway between them every weight is one half.
TEST_F(CurveBuiltinsTest, NoiseInterpolatesTheNoiseTable) {
  const float *table = NoiseTable();
  ASSERT_NE(table, nullptr);
  CallBuiltin(BI_perlin_init, {1, Word(0.5f)});
  EXPECT_FLOAT_EQ(Noise(3, 2, 1), 0.5f * table[3 + 16 * 2 + 256 * 1]);
  // Lattice indices wrap to the table's 4096 entries: 15 + 4080 + 4096 = 8191, and 8191 & 4095 =
  // 4095.
  EXPECT_FLOAT_EQ(Noise(15, 255, 16), 0.5f * table[(15 + 16 * 255 + 256 * 16) & 4095]);
  float corners = 0;
  // The eight lattice corners of the cell at the origin, x + 16y + 256z, each with x, y and z
  // equal to 0 or 1.
  for (int k : {0, 1, 16, 17, 256, 257, 272, 273}) corners += table[k];
  EXPECT_NEAR(Noise(0.5f, 0.5f, 0.5f), 0.5f * corners / 8, 1e-6);

  CallBuiltin(BI_perlin_init, {2, Word(0.25f)});
  // The second octave samples doubled coordinates (6, 4, 2) with amplitude 0.5 × 0.25 = 0.125.
  EXPECT_FLOAT_EQ(Noise(3, 2, 1), 0.5f * table[291] + 0.125f * table[6 + 16 * 4 + 256 * 2]);
  // The second octave of 0.75 lies at 1.5, halfway between cells 1 and 2.
  EXPECT_NEAR(Noise(0.75f, 0, 0),
              0.5f * (table[0] + (table[1] - table[0]) * 0.8535534f) + 0.125f * (table[1] + table[2]) / 2, 1e-6);
}

// Noise stays in [0, 0.9375) and is unchanged when coordinates are negated. Calls with a zero or
// negative octave count and a negative persistence return 1 but leave the result unchanged, while
// {1, 0} changes it.
TEST_F(CurveBuiltinsTest, NoiseSettingsAndSymmetry) {
  const float points[][3] = {{1.3f, 2.7f, 0.4f}, {100.25f, 0.5f, 7.75f}, {0, 0.1f, 3000.9f}};
  for (const auto &p : points) {
    float value = Noise(p[0], p[1], p[2]);
    EXPECT_GE(value, 0.0f);
    EXPECT_LT(value, 0.9375f);  // amplitudes 1/2 + 1/4 + 1/8 + 1/16 of values below 1
    EXPECT_EQ(Noise(-p[0], -p[1], -p[2]), value);
    EXPECT_EQ(Noise(-p[0], p[1], -p[2]), value);
    EXPECT_EQ(CallBuiltin(BI_perlin_init, {0, 0}), 1u);
    EXPECT_EQ(CallBuiltin(BI_perlin_init, {static_cast<uint32_t>(-3), Word(-1.0f)}), 1u);
    EXPECT_EQ(Noise(p[0], p[1], p[2]), value);
    CallBuiltin(BI_perlin_init, {1, 0});
    EXPECT_NE(Noise(p[0], p[1], p[2]), value);
    CallBuiltin(BI_perlin_init, {4, Word(0.5f)});
  }
}

// Key arrays in script memory, made with kf_setkey.
class CurveKeyFramesTest : public CurveBuiltinsTest {
 protected:
  // Frees every key block before the base TearDown resets the noise settings.
  void TearDown() override {
    for (uint32_t block : blocks_) ArenaFree(block);
    CurveBuiltinsTest::TearDown();
  }

  // Each key takes 16 bytes; kf_setkey fills its time and value, and the block is remembered so
  // TearDown can free it.
  uint32_t Keys(const std::vector<std::pair<float, float>> &keys) {
    uint32_t address = ArenaAlloc(static_cast<uint32_t>(16 * keys.size()), true);
    blocks_.push_back(address);
    for (size_t k = 0; k < keys.size(); k++)
      EXPECT_EQ(CallBuiltin(BI_kf_setkey,
                            {address + 16 * static_cast<uint32_t>(k), Word(keys[k].first), Word(keys[k].second)}),
                1u);
    return address;
  }

  // A key's four-byte fields: 0 is the time, 1 is the value, and 2 is what kf_calc writes.
  static float Field(uint32_t keys, int key, int field) {
    float value = 0;
    ArenaLoad(keys + 16 * key + 4 * field, &value);
    return value;
  }

  static float GetKey(uint32_t keys, int count, float t, int type) {
    return AsFloat(
        CallBuiltin(BI_kf_getkey, {keys, static_cast<uint32_t>(count), Word(t), static_cast<uint32_t>(type)}));
  }

  std::vector<uint32_t> blocks_;
};

// Field 2 set beforehand survives kf_setkey. A null address, or a block that would run past the
// top of memory, gives 0 and is not written.
TEST_F(CurveKeyFramesTest, SetKeyWritesTimeAndValueOnly) {
  uint32_t key = ArenaAlloc(16, true);
  blocks_.push_back(key);
  ArenaStore(key + 8, 7.0f);
  EXPECT_EQ(CallBuiltin(BI_kf_setkey, {key, Word(1.5f), Word(-2.0f)}), 1u);
  EXPECT_EQ(Field(key, 0, 0), 1.5f);
  EXPECT_EQ(Field(key, 0, 1), -2.0f);
  EXPECT_EQ(Field(key, 0, 2), 7.0f);
  EXPECT_EQ(CallBuiltin(BI_kf_setkey, {0, Word(1.0f), Word(1.0f)}), 0u);
  EXPECT_EQ(CallBuiltin(BI_kf_setkey, {0xFFFFFFFC, Word(1.0f), Word(1.0f)}), 0u);
}

// The index is the i with time[i] ≤ t < time[i+1]; it is −1 before the first key, at or after the
// last, and for an empty, null or oversized key array.
TEST_F(CurveKeyFramesTest, GetIndexFindsTheSegment) {
  uint32_t keys = Keys({{0, 0}, {1, 0}, {3, 0}, {6, 0}});
  const struct {
    float t;
    int32_t index;
  } cases[] = {
      {-0.5f, -1}, {0, 0}, {0.5f, 0}, {1, 1}, {2.9f, 1}, {3, 2}, {5.99f, 2}, {6, -1}, {7, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_kf_getindex, {keys, 4, Word(c.t)})), c.index) << c.t;
  EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_kf_getindex, {keys, 0, Word(1.0f)})), -1);
  EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_kf_getindex, {0, 4, Word(1.0f)})), -1);
  EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_kf_getindex, {keys, 0x7FFFFFFF, Word(1.0f)})), -1);
}

// Outside the keys every type, even the unknown −1 and 10, gives the first or last value. Inside a
// segment an unknown type gives 0, a single key gives its value, and bad arrays give 0.
TEST_F(CurveKeyFramesTest, EveryTypeHoldsTheEndValuesOutsideTheKeys) {
  uint32_t keys = Keys({{1, 4}, {2, 8}, {4, -3}});
  for (int type = -1; type <= 10; type++) {
    for (float t : {-100.0f, 0.0f, 1.0f}) EXPECT_EQ(GetKey(keys, 3, t, type), 4.0f) << type << " " << t;
    for (float t : {4.0f, 4.5f, 1e9f}) EXPECT_EQ(GetKey(keys, 3, t, type), -3.0f) << type << " " << t;
  }
  EXPECT_EQ(GetKey(keys, 3, 1.5f, 10), 0.0f);
  EXPECT_EQ(GetKey(keys, 3, 1.5f, -1), 0.0f);
  EXPECT_EQ(GetKey(keys, 1, 9, 1), 4.0f);
  EXPECT_EQ(GetKey(keys, 0, 1.5f, 1), 0.0f);
  EXPECT_EQ(GetKey(0, 3, 1.5f, 1), 0.0f);
  EXPECT_EQ(GetKey(keys, 0x7FFFFFFF, 1.5f, 1), 0.0f);
}

// Values worked out by hand from the curve definitions.
TEST_F(CurveKeyFramesTest, CurveTypesInsideASegment) {
  // Type 0 holds the segment's first value (0 at 0.25, 10 at 2). Type 1 is linear: 10 × 0.25 =
  // 2.5. Type 2 at 0.25 gives 10 × 0.25² = 0.625.
  uint32_t keys = Keys({{0, 0}, {1, 10}, {3, 20}, {6, -10}});
  const struct {
    int type;
    float t, expected;
  } cases[] = {
      {0, 0.25f, 0},
      {1, 0.25f, 2.5f},
      {2, 0.25f, 0.625f},
      {3, 0.25f, 5},
      {5, 0.25f, 6.25f},
      {6, 0.25f, -1.25f},
      {7, 0.25f, 4.375f},
      {8, 0.25f, 0.625f},
      {0, 2, 10},
      {1, 2, 15},
      {2, 4.5f, 12.5f},
      {3, 4.5f, 20 - 30 * 0.70710678f},
      // Hermite: the first segment has no key before it, the last none after it.
      {9, 0.5f, 5.0f + 1.25f - 10.0f / 12},
      {9, 2, 15 + 13.333333f / 8 + 1},
      {9, 4.5f, 7.25f},
  };
  for (const auto &c : cases) EXPECT_NEAR(GetKey(keys, 4, c.t, c.type), c.expected, 1e-5) << c.type << " " << c.t;
}

// Type 4 is left out because it follows the polynomial from kf_calc, not the segment's two ends.
TEST_F(CurveKeyFramesTest, EqualNeighboursGiveAFlatSegment) {
  uint32_t keys = Keys({{0, 0}, {1, 5}, {2, 5}, {3, 9}});
  for (int type : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
    for (float t : {1.0f, 1.25f, 1.5f, 1.99f}) EXPECT_EQ(GetKey(keys, 4, t, type), 5.0f) << type << " " << t;
  }
}

// Lagrange's form of the same polynomial is the reference.
TEST_F(CurveKeyFramesTest, PolynomialReproducesTheKeys) {
  const std::vector<std::pair<float, float>> points = {{0, 1}, {1, 3}, {2, 2}, {4, -1}, {5, 0.5f}};
  uint32_t keys = Keys(points);
  // Field 2 receives Newton's divided differences. For example, f[0] = 1, f[0,1] = (3 − 1) / 1 =
  // 2, and f[0,1,2] = ((2 − 3) − 2) / 2 = −1.5.
  EXPECT_EQ(CallBuiltin(BI_kf_calc, {keys, 5}), 1u);
  EXPECT_EQ(Field(keys, 0, 2), 1.0f);
  EXPECT_EQ(Field(keys, 1, 2), 2.0f);
  EXPECT_EQ(Field(keys, 2, 2), -1.5f);
  for (float t : {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 4.75f}) {
    double lagrange = 0;
    for (size_t i = 0; i < points.size(); i++) {
      double term = points[i].second;
      for (size_t j = 0; j < points.size(); j++)
        if (j != i) term *= (t - points[j].first) / (points[i].first - points[j].first);
      lagrange += term;
    }
    // Type 4 evaluates that polynomial and must match Lagrange's form within 1e-5.
    EXPECT_NEAR(GetKey(keys, 5, t, 4), lagrange, 1e-5) << t;
  }
  // A null address or zero count still returns 1, but a block that leaves script memory returns 0.
  EXPECT_EQ(CallBuiltin(BI_kf_calc, {0, 5}), 1u);
  EXPECT_EQ(CallBuiltin(BI_kf_calc, {keys, 0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_kf_calc, {0xFFFFFF00, 5}), 0u);
}

}  // namespace
