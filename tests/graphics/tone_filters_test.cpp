// noise, slice, gradation, mosaic, monotone, blur and fire called as scripts
// call them, with results worked out from their formulas. The random ones
// run on a fresh thread, where the small generator starts at 1 and draws
// 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358
// (x = x * 214013 + 2531011, output (x >> 16) & 0x7FFF).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "golden_image.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "guarded_plane.h"
#include "plane_pixels.h"
#include "script_memory_test.h"

namespace {

constexpr int32_t kSource = 740, kDestination = 741, kFree = 742;
constexpr uint32_t kUnmapped = 0xFFFFFF00u;

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

void SetPixels(const Plane &plane, const std::vector<uint32_t> &pixels) {
  for (size_t i = 0; i < pixels.size(); ++i)
    Put(plane, static_cast<int32_t>(i % plane.width), static_cast<int32_t>(i / plane.width), pixels[i]);
}

// The call on a thread of its own, so that the small generator starts afresh.
uint32_t OnFreshThread(const std::function<uint32_t()> &call) {
  uint32_t result = 0;
  std::thread([&] { result = call(); }).join();
  return result;
}

class ToneFilterTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    BuildBlendTables();
    BindToneFilterBuiltins();
    saved_ = Screen.multiThreading;
  }
  void TearDown() override {
    for (int32_t slot : {kSource, kDestination, kFree}) FreePlane(slot);
    Screen.multiThreading = saved_;
    ScriptMemoryTest::TearDown();
  }

  static Plane &Make(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint32_t fill = 0) {
    PlacePlane(slot, CreatePlane(width, height, bitCount));
    Plane &plane = *FindPlane(slot);
    SetPixels(plane, std::vector<uint32_t>(static_cast<size_t>(width) * height, fill));
    return plane;
  }

  Plane &Guarded(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint8_t filler) {
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount, 8), kGuardFill);
    return PlaceGuardedPlane(slot, block, width, height, bitCount, filler, 8);
  }

  uint32_t Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const uint32_t address = Keep(ArenaAlloc(sizeof(PlaneRect), false));
    ArenaStore(address, PlaneRect{left, top, right, bottom});
    return address;
  }

  static uint32_t InPlace(BuiltinNumber number, uint32_t rect, int32_t value, int32_t plane = kDestination) {
    return CallBuiltin(number, {U(plane), rect, U(value)});
  }
  // gradation, mosaic and blur: the source rectangle placed at (x, y).
  static uint32_t Copying(BuiltinNumber number, int32_t x, int32_t y, uint32_t from, std::vector<uint32_t> extra = {},
                          int32_t source = kSource) {
    std::vector<uint32_t> words{U(kDestination), U(x), U(y), U(source), from};
    words.insert(words.end(), extra.begin(), extra.end());
    return CallBuiltin(number, words);
  }

 private:
  bool saved_ = true;
};

// Grey levels v of 24- and 32-bit pixels and of 16-bit ones.
constexpr uint32_t Grey24(uint32_t v) { return v * 0x010101; }
constexpr uint32_t Grey16(uint32_t v) { return v * 0x421; }

// Rows of 3 with offsets o = l & 255, then + m: l, m = 41, 18467 give 41,
// 76, 111; 6334, 26500 give 190, 66, 198. 5-bit channels: 9, 12, 15 and
// 30, 2, 6. Offsets above the threshold e = 255 - amount add o - e.
TEST_F(ToneFilterTest, NoiseAddsRunsFromTheGenerator) {
  struct Case {
    const char *what;
    int32_t bits, amount;
    uint32_t fill;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"threshold 0", 24, 255, 0, {Grey24(41), Grey24(76), Grey24(111), Grey24(190), Grey24(66), Grey24(198)}},
      {"amounts above 255 count as 255", 24, 300, 0,
       {Grey24(41), Grey24(76), Grey24(111), Grey24(190), Grey24(66), Grey24(198)}},
      {"threshold 55", 24, 200, 0, {0, Grey24(21), Grey24(56), Grey24(135), Grey24(11), Grey24(143)}},
      {"saturates", 24, 255, 0xF0F0F0, std::vector<uint32_t>(6, 0xFFFFFF)},
      {"alpha untouched", 32, 255, 0x7F000000,
       {0x7F000000 | Grey24(41), 0x7F000000 | Grey24(76), 0x7F000000 | Grey24(111), 0x7F000000 | Grey24(190),
        0x7F000000 | Grey24(66), 0x7F000000 | Grey24(198)}},
      {"5-bit channels", 16, 255, 0, {Grey16(9), Grey16(12), Grey16(15), Grey16(30), Grey16(2), Grey16(6)}},
      // e >> 3 = 6: offsets above 6 add o - 6.
      {"5-bit threshold", 16, 200, 0, {Grey16(3), Grey16(6), Grey16(9), Grey16(24), 0, 0}},
      {"5-bit saturation keeps the top bit", 16, 255, 0x8000 | Grey16(30), std::vector<uint32_t>(6, 0xFFFF)},
      {"amount 0", 24, 0, 0x123456, std::vector<uint32_t>(6, 0x123456)},
      {"negative amount", 24, -4, 0x123456, std::vector<uint32_t>(6, 0x123456)},
      {"8-bit planes stay", 8, 255, 7, std::vector<uint32_t>(6, 7)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &plane = Make(kDestination, 5, 3, c.bits, c.fill);
    EXPECT_EQ(OnFreshThread([&] { return InPlace(BI_noise, Rect(1, 1, 4, 3), c.amount); }), 1u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Get(plane, 1 + i % 3, 1 + i / 3), c.expected[i]) << i;
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Get(plane, x, 0), c.fill) << "row above";
  }
}

// Shifts (draw % 2s) - s with s = 8: 41 -> 1, 18467 -> -5, 6334 -> 6.
TEST_F(ToneFilterTest, SliceShiftsRowsAndZeroFills) {
  for (int32_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane &plane = Make(kDestination, 8, 3, bits);
    for (int32_t i = 0; i < 24; ++i) Put(plane, i % 8, i / 8, U(i % 8 + 1));
    EXPECT_EQ(OnFreshThread([&] { return InPlace(BI_slice, 0, 1000); }), 1u);
    EXPECT_EQ(Pixels(plane), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, /**/ 6, 7, 8, 0, 0, 0, 0, 0,
                                                    /**/ 0, 0, 0, 0, 0, 0, 1, 2}));
  }
  Plane &plane = Make(kDestination, 8, 3, 24, 9);
  EXPECT_EQ(InPlace(BI_slice, Rect(0, 0, 3, 3), 85), 1u) << "3 * 85 / 256 rounds to no shift";
  EXPECT_EQ(InPlace(BI_slice, 0, 0), 1u);
  EXPECT_EQ(InPlace(BI_slice, Rect(8, 0, 9, 3), 100), 0u) << "outside";
  for (uint32_t pixel : Pixels(plane)) EXPECT_EQ(pixel, 9u);
}

// Each pixel (up + down + left + right) >> 2, a missing neighbour being the
// pixel itself.
TEST_F(ToneFilterTest, GradationAveragesFourNeighbours) {
  const std::vector<uint32_t> picture{10, 20, 30, 40, 50, 60, 70, 80, 90};
  Make(kSource, 3, 3, 8);
  SetPixels(*FindPlane(kSource), picture);
  Plane &destination = Make(kDestination, 4, 4, 8, 1);
  EXPECT_EQ(Copying(BI_gradation, 1, 1, 0), 1u);
  EXPECT_EQ(Pixels(destination), (std::vector<uint32_t>{1, 1, 1, 1, /**/ 1, 20, 27, 35, /**/ 1, 42, 50, 57,
                                                         /**/ 1, 65, 72, 80}));

  // One column off the left: the clipped source, columns 1 and 2, is the rectangle.
  Make(kDestination, 3, 3, 8, 1);
  EXPECT_EQ(Copying(BI_gradation, -1, 0, 0), 1u);
  EXPECT_EQ(Pixels(*FindPlane(kDestination)), (std::vector<uint32_t>{30, 35, 1, /**/ 52, 57, 1, /**/ 75, 80, 1}));

  // Onto itself: the old pixels are averaged, not the new ones.
  SetPixels(*FindPlane(kDestination), picture);
  EXPECT_EQ(Copying(BI_gradation, 0, 0, 0, {}, kDestination), 1u);
  EXPECT_EQ(Pixels(*FindPlane(kDestination)), (std::vector<uint32_t>{20, 27, 35, 42, 50, 57, 65, 72, 80}));
}

// Two pixels 0 and B: (3 * 0 + B) >> 2 and (0 + 3B) >> 2 per channel.
TEST_F(ToneFilterTest, GradationAndMosaicMixTheChannelsOfEachPair) {
  struct Case {
    int32_t sourceBits, destinationBits;
    uint32_t b, destination, first, second;
  };
  const Case cases[] = {
      {32, 32, 0xFF804020, 0, 0x3F201008, 0xBF603018},
      {24, 32, 0x804020, 0x55000000, 0x55201008, 0x55603018},
      {32, 24, 0xFF804020, 0, 0x201008, 0x603018},
      {16, 16, 31 << 10 | 16 << 5 | 4, 0, 7 << 10 | 4 << 5 | 1, 23 << 10 | 12 << 5 | 3},
      {8, 8, 200, 0, 50, 150},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << " to " << c.destinationBits);
    Plane &source = Make(kSource, 2, 1, c.sourceBits);
    Put(source, 1, 0, c.b);
    Plane &destination = Make(kDestination, 2, 1, c.destinationBits, c.destination);
    EXPECT_EQ(Copying(BI_gradation, 0, 0, 0), 1u);
    EXPECT_EQ(Get(destination, 0, 0), c.first);
    EXPECT_EQ(Get(destination, 1, 0), c.second);
    // One 2 x 2 block of a one-row band: (0 + B + 0 + B) >> 2 = B >> 1.
    EXPECT_EQ(Copying(BI_mosaic, 0, 0, 0, {2, 2}), 1u);
    uint32_t half = 0;
    for (int shift = 0; shift < 32; shift += 8) half |= ((c.b >> shift & 0xFF) >> 1) << shift;
    if (c.sourceBits == 16) half = 15 << 10 | 8 << 5 | 2;
    if (c.destinationBits == 24) half &= 0xFFFFFF;
    if (c.sourceBits == 24 && c.destinationBits == 32) half |= c.destination;
    EXPECT_EQ(Get(destination, 0, 0), half);
    EXPECT_EQ(Get(destination, 1, 0), half);
  }
  PlacePlane(kSource, CreatePlane(2, 1, 16));
  EXPECT_EQ(Copying(BI_gradation, 0, 0, 0), 0u) << "16 to 8 bits";
}

// Blocks of 2 x 2 over 5 x 3: the full blocks average their four corners,
// the last column (a narrower block) its top and bottom pixels; the second
// band has no second row, so its bottom pixels are its top ones.
TEST_F(ToneFilterTest, MosaicAveragesBlockCorners) {
  struct Case {
    const char *what;
    int32_t blockWidth, blockHeight;
    std::vector<uint32_t> expected;
  };
  const std::vector<uint32_t> picture{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<uint32_t> blocks{4, 4, 6, 6, 7, /**/ 4, 4, 6, 6, 7, /**/ 11, 11, 13, 13, 15};
  const Case cases[] = {
      {"2 x 2", 2, 2, blocks},
      {"sizes are magnitudes", -2, 2, blocks},
      {"1 x 1 copies", 1, 1, picture},
      {"sizes below 2 count as 1", 0, -1, picture},
      // One narrow block, one band without its last row: the top-left pixel everywhere.
      {"huge blocks", INT_MIN, INT_MIN, std::vector<uint32_t>(15, 1)},
      // 4 x 1 blocks: (1 + 4 + 1 + 4) >> 2 = 2, then (5 + 5) >> 1.
      {"4 x 1", 4, 1, {2, 2, 2, 2, 5, /**/ 7, 7, 7, 7, 10, /**/ 12, 12, 12, 12, 15}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make(kSource, 5, 3, 8);
    SetPixels(*FindPlane(kSource), picture);
    Plane &destination = Make(kDestination, 5, 3, 8);
    EXPECT_EQ(Copying(BI_mosaic, 0, 0, 0, {U(c.blockWidth), U(c.blockHeight)}), 1u);
    EXPECT_EQ(Pixels(destination), c.expected);
  }
  // 16-bit pixels: red and blue averaged together, green apart.
  Plane &source = Make(kSource, 2, 1, 16);
  Put(source, 0, 0, 0x7C00);
  Put(source, 1, 0, 0x001F);
  Plane &destination = Make(kDestination, 2, 1, 16);
  EXPECT_EQ(Copying(BI_mosaic, 0, 0, 0, {2, 1}), 1u);
  EXPECT_EQ(Get(destination, 0, 0), 15u << 10 | 15);
}

// Y = (19595 r + 38470 g + 7471 b) >> 16 = 124 for (200, 100, 50);
// table[Y] = c1 + Y (c2 - c1) / 255, truncated towards zero.
TEST_F(ToneFilterTest, MonotoneMapsGreyLevelsThroughTheRamp) {
  struct Case {
    const char *what;
    int32_t bits;
    uint32_t from, to, pixel, expected;
  };
  const Case cases[] = {
      {"black to white: the grey level", 24, 0x000000, 0xFFFFFF, 0xC86432, Grey24(124)},
      {"white to black: the negative", 24, 0xFFFFFF, 0x000000, 0xC86432, Grey24(131)},
      {"per channel, alpha untouched", 32, 0xFF0000, 0x0000FF, 0x40C86432, 0x4083007C},
      // Green 124 * 100 / 255 = 48; blue 10 - 1240 / 255 = 10 - 4.
      {"truncated towards zero", 24, 0x00000A, 0x006400, 0xC86432, 0x003006},
      // Y = (161184 * 20 + 316446 * 10 + 61455 * 5) >> 16 = 102, 102 >> 3 = 12.
      {"5-bit channels", 16, 0x000000, 0xFFFFFF, 20 << 10 | 10 << 5 | 5, Grey16(12)},
      {"the top bit stays", 16, 0x000000, 0xFFFFFF, 0x8000 | 20 << 10 | 10 << 5 | 5, 0x8000 | Grey16(12)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &plane = Make(kDestination, 3, 2, c.bits, c.pixel);
    EXPECT_EQ(CallBuiltin(BI_monotone, {U(kDestination), Rect(1, 0, 3, 1), c.from, c.to}), 1u);
    EXPECT_EQ(Get(plane, 1, 0), c.expected);
    EXPECT_EQ(Get(plane, 2, 0), c.expected);
    EXPECT_EQ(Get(plane, 0, 0), c.pixel);
    EXPECT_EQ(Get(plane, 1, 1), c.pixel);
  }
  Make(kDestination, 3, 2, 8, 5);
  EXPECT_EQ(CallBuiltin(BI_monotone, {U(kDestination), 0, 0, 0xFFFFFF}), 0u) << "8-bit plane";
  Make(kDestination, 3, 2, 24);
  EXPECT_EQ(CallBuiltin(BI_monotone, {U(kDestination), Rect(2, 2, 1, 1), 0, 0xFFFFFF}), 0u) << "empty";
}

// Means of 2r + 1 samples, ends repeated: (sum * (65536 / (2r + 1)) + 0x8000) >> 16.
TEST_F(ToneFilterTest, BlurAveragesAlongRowsOrColumns) {
  struct Case {
    const char *what;
    int32_t bits, width, height, radius;
    std::vector<uint32_t> picture, expected;
  };
  const Case cases[] = {
      // 90 * 21845 + 0x8000 >> 16 = 30.
      {"radius 1", 8, 7, 1, 1, {0, 0, 0, 90, 0, 0, 0}, {0, 0, 30, 30, 30, 0, 0}},
      {"ends repeat", 8, 4, 1, 1, {90, 0, 0, 0}, {60, 30, 0, 0}},
      // 255 / 3 -> 85, 0x90 -> 48, 0x60 -> 32, 0x30 -> 16.
      {"four bytes of 32-bit pixels", 32, 3, 1, 1, {0, 0xFF906030, 0}, std::vector<uint32_t>(3, 0x55302010)},
      {"three of 24-bit ones", 24, 3, 1, 1, {0, 0x906030, 0}, std::vector<uint32_t>(3, 0x302010)},
      // 7 samples: 70 * 9362 + 0x8000 >> 16 = 10.
      {"negative radius: columns", 8, 2, 9, -3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 10, 0, 10, 0, 10, 0, 10, 0, 10, 0, 10, 0, 10, 0, 0}},
      {"radius 0 copies", 16, 2, 1, 0, {0x1234, 0x7FFF}, {0x1234, 0x7FFF}},
      {"16-bit planes stay", 16, 3, 1, 2, {0x1234, 0, 0}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make(kSource, c.width, c.height, c.bits);
    SetPixels(*FindPlane(kSource), c.picture);
    Plane &destination = Make(kDestination, c.width, c.height, c.bits);
    EXPECT_EQ(Copying(BI_blur, 0, 0, 0, {U(c.radius)}), 1u);
    EXPECT_EQ(Pixels(destination), c.expected);
  }
}

// At radius 127 the window of x covers x - 127..x + 127: a 255 at x = 0
// reaches x = 127 as (255 * 257 + 0x8000) >> 16 = 1 and not x = 128. At
// x = 0 it counts 128 times (the end repeated): 128.
TEST_F(ToneFilterTest, BlurRadiusStopsAt127) {
  Plane &source = Make(kSource, 300, 1, 8);
  Put(source, 0, 0, 255);
  Plane &destination = Make(kDestination, 300, 1, 8);
  EXPECT_EQ(Copying(BI_blur, 0, 0, 0, {500}), 1u);
  EXPECT_EQ(Get(destination, 0, 0), 128u);
  EXPECT_EQ(Get(destination, 127, 0), 1u);
  EXPECT_EQ(Get(destination, 128, 0), 0u);

  // Onto itself, columns split among workers: the old pixels are read.
  Screen.multiThreading = true;
  Plane &plane = Make(kDestination, 300, 200, 8);
  Put(plane, 10, 100, 70);
  EXPECT_EQ(Copying(BI_blur, 0, 0, 0, {U(-3)}, kDestination), 1u);
  for (int32_t y = 95; y < 106; ++y) EXPECT_EQ(Get(plane, 10, y), y >= 97 && y <= 103 ? 10u : 0u) << y;
}

// Draws % 3 - 1 give the moves: 41 -> +1, 18467 -> +1, 6334 -> 0,
// 26500 -> 0, 19169 -> +1, 15724 -> 0, 11478 -> -1, 29358 -> -1.
TEST_F(ToneFilterTest, FireMovesDecayedPixelsUp) {
  struct Case {
    const char *what;
    int32_t width;
    std::vector<uint32_t> picture, expected;
  };
  const Case cases[] = {
      // Row 1 into row 0: 10 -> x 1, 20 -> x 2, 30 -> x 2, 40 -> x 3; row 2 into row 1:
      // 100 -> x 1, 110 -> x 1, 120 -> x 1, 130 -> x 2.
      {"moves", 4, {1, 2, 3, 4, 10, 20, 30, 40, 100, 110, 120, 130},
       {1, 8, 28, 38, 10, 118, 128, 40, 100, 110, 120, 130}},
      // x 1 moving right would leave the rectangle and stays.
      {"edges", 2, {1, 2, 10, 20, 100, 110}, {1, 18, 98, 108, 100, 110}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &plane = Make(kDestination, c.width, 3, 8);
    SetPixels(plane, c.picture);
    EXPECT_EQ(OnFreshThread([] { return CallBuiltin(BI_fire, {U(kDestination), 0}); }), 1u);
    EXPECT_EQ(Pixels(plane), c.expected);
  }
}

// A one-column rectangle moves every pixel straight up.
TEST_F(ToneFilterTest, FireDecaysEachDepth) {
  struct Case {
    int32_t bits;
    uint32_t pixel, expected;
  };
  const Case cases[] = {
      {8, 200, 198},
      {8, 1, 0},
      {16, 0x8000 | 0 << 10 | 5 << 5 | 31, 0x8000 | 0 << 10 | 4 << 5 | 30},
      {24, 0x00FF01, 0x00FE00},
      {32, 0x00FF0102, 0x00FE0001},
      {32, 0x80000000, 0x7F000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    Plane &plane = Make(kDestination, 3, 2, c.bits, 7);
    Put(plane, 1, 1, c.pixel);
    EXPECT_EQ(CallBuiltin(BI_fire, {U(kDestination), Rect(1, 0, 2, 2)}), 1u);
    EXPECT_EQ(Get(plane, 1, 0), c.expected);
    EXPECT_EQ(Get(plane, 1, 1), c.pixel);
    EXPECT_EQ(Get(plane, 0, 0), 7u);
  }
  EXPECT_EQ(CallBuiltin(BI_fire, {U(kDestination), Rect(0, 1, 3, 2)}), 0u) << "one row";
  EXPECT_EQ(CallBuiltin(BI_fire, {U(kDestination), Rect(0, 1, 3, 9)}), 0u) << "one row left by clipping";
  EXPECT_EQ(CallBuiltin(BI_fire, {U(kFree), 0}), 0u) << "no plane";
}

// Every filter with rectangles and positions off, across and far beyond the
// planes, width 1, huge values, the source as destination, 4-bit planes.
TEST_F(ToneFilterTest, BadArgumentsStayInsideThePlanes) {
  for (int32_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane &source = Guarded(kSource, 6, 5, bits, 0x21);
    Plane &destination = Guarded(kDestination, 7, 4, bits, 0x00);
    destination.clip = {1, 1, 6, 4};
    const uint32_t rects[] = {0, Rect(-3, -3, 2, 2), Rect(5, 3, 90, 90), Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
                              Rect(2, 0, 3, 5), Rect(4, 4, 1, 1), kUnmapped};
    const int32_t positions[] = {0, -4, 5, INT_MIN, INT_MAX};
    for (uint32_t rect : rects) {
      for (BuiltinNumber number : {BI_noise, BI_slice})
        for (int32_t amount : {1, 255, INT_MAX, INT_MIN}) InPlace(number, rect, amount);
      CallBuiltin(BI_monotone, {U(kDestination), rect, 0, 0xFFFFFF});
      CallBuiltin(BI_fire, {U(kDestination), rect});
      for (int32_t x : positions)
        for (int32_t y : positions) {
          for (int32_t source : {kSource, kDestination}) {
            Copying(BI_gradation, x, y, rect, {}, source);
            Copying(BI_mosaic, x, y, rect, {3, U(INT_MIN)}, source);
            for (int32_t radius : {1, -2, INT_MIN, INT_MAX}) Copying(BI_blur, x, y, rect, {U(radius)}, source);
          }
        }
    }
    ExpectGuardIntact(source);
    ExpectGuardIntact(destination);
  }
  PlacePlane(kSource, CreatePlane(4, 4, 4));
  PlacePlane(kDestination, CreatePlane(4, 4, 4));
  EXPECT_EQ(InPlace(BI_noise, 0, 255), 0u);
  EXPECT_EQ(InPlace(BI_slice, 0, 255), 0u);
  EXPECT_EQ(CallBuiltin(BI_fire, {U(kDestination), 0}), 0u);
  EXPECT_EQ(Copying(BI_gradation, 0, 0, 0), 0u);
  EXPECT_EQ(Copying(BI_blur, 0, 0, 0, {1}), 0u);
  EXPECT_EQ(InPlace(BI_noise, 0, 255, kFree), 0u) << "no plane";
}

// Each filter over the same 64 x 48 picture (a colour gradient with a light
// grid and a dark disc), the random ones on a fresh thread, so the same
// seed gives the same picture every run.
TEST_F(ToneFilterTest, SeededPicturesMatchTheirGoldens) {
  auto picture = [](const Plane &plane) {
    for (int32_t y = 0; y < plane.height; ++y)
      for (int32_t x = 0; x < plane.width; ++x) {
        const bool grid = x % 16 == 0 || y % 12 == 0;
        const bool disc = (x - 40) * (x - 40) + (y - 24) * (y - 24) < 100;
        const uint32_t colour = static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 5) << 8 | 0x60;
        Put(plane, x, y, 0xFF000000 | (disc ? 0x101820 : grid ? 0xE0E0E0 : colour));
      }
  };
  struct Case {
    const char *golden;
    std::function<uint32_t()> call;
  };
  const Case cases[] = {
      {"tone_noise", [&] { return InPlace(BI_noise, 0, 96); }},
      {"tone_slice", [&] { return InPlace(BI_slice, 0, 40); }},
      {"tone_fire", [&] { return OnFreshThread([] { return CallBuiltin(BI_fire, {U(kDestination), 0}); }); }},
      {"tone_gradation", [&] { return Copying(BI_gradation, 0, 0, 0); }},
      {"tone_mosaic", [&] { return Copying(BI_mosaic, 0, 0, 0, {6, 4}); }},
      {"tone_monotone", [&] { return CallBuiltin(BI_monotone, {U(kDestination), 0, 0x302010, 0xFFE0A0}); }},
      {"tone_blur", [&] { return Copying(BI_blur, 0, 0, 0, {U(-3)}); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    picture(Make(kSource, 64, 48, 32));
    picture(Make(kDestination, 64, 48, 32));
    EXPECT_EQ(OnFreshThread(c.call), 1u);
    ExpectPlaneMatchesGolden(*FindPlane(kDestination), c.golden);
  }
}

}  // namespace
