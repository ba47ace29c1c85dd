// Drawing primitives: gclear, gfill, gline, gpoly, and difference images
// applied by dcopy and dload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/fast_file.h"
#include "golden_image.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "guarded_plane.h"
#include "plane_pixels.h"
#include "script_memory_test.h"
#include "temp_folder.h"

namespace {

constexpr int32_t kSlot = 700;
constexpr int32_t kEmptySlot = 701;

class DrawingTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    BuildBlendTables();
    BindDrawingBuiltins();
  }
  void TearDown() override {
    PlacePlane(kSlot, nullptr);
    ScriptMemoryTest::TearDown();
  }

  // A fresh plane in kSlot, every byte of its rows (padding included) filler.
  Plane &NewPlane(int32_t width, int32_t height, int32_t bitCount, uint8_t filler = 0) {
    PlacePlane(kSlot, CreatePlane(width, height, bitCount));
    Plane &plane = *FindPlane(kSlot);
    std::memset(ArenaBase + plane.bits, filler, static_cast<size_t>(plane.pitch) * plane.height);
    return plane;
  }

  Plane &GuardedPlane(int32_t width, int32_t height, int32_t bitCount, uint8_t filler) {
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount), kGuardFill);
    return PlaceGuardedPlane(kSlot, block, width, height, bitCount, filler);
  }

  // The points whose pixel is not the given value, as "(x,y)" in row order.
  static std::string PointsNot(const Plane &plane, uint32_t value) {
    std::string out;
    for (int32_t y = 0; y < plane.height; ++y)
      for (int32_t x = 0; x < plane.width; ++x)
        if (Get(plane, x, y) != value) out += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    return out;
  }

  uint32_t Bytes(const std::string &bytes) {
    const uint32_t block = Keep(ArenaAlloc(static_cast<uint32_t>(bytes.size()), false));
    std::memcpy(ArenaSpan(block, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
    return block;
  }
  uint32_t Rect(PlaneRect rect) {
    const uint32_t block = Keep(ArenaAlloc(sizeof rect, false));
    ArenaStore(block, rect);
    return block;
  }
  uint32_t Points(const std::vector<int32_t> &xy) {
    return Bytes(std::string(reinterpret_cast<const char *>(xy.data()), xy.size() * 4));
  }

};

// Rows of a small 8-bit plane drawn with colour value 200 at full opacity:
// each pixel is then mul(opacity, 200).
using Grid = std::vector<std::vector<uint32_t>>;

Grid GridOf(const Plane &plane) {
  Grid grid(static_cast<size_t>(plane.height));
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) grid[y].push_back(*plane.PixelAddress(x, y));
  return grid;
}

// A difference image: header and run stream.
std::string DiffImage(int32_t bitCount, PlaneRect rect, const std::string &stream, const char *magic = "DIFF") {
  std::string image(32, '\0');
  std::memcpy(image.data(), magic, 4);
  std::memcpy(image.data() + 12, &bitCount, 4);
  std::memcpy(image.data() + 16, &rect, 16);
  return image + stream;
}

std::string Stream(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

bool SameRect(const PlaneRect &a, const PlaneRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// --- gclear -----------------------------------------------------------------

TEST_F(DrawingTest, ClearWritesTheRawValuePerDepth) {
  struct Case {
    int32_t bitCount;
    uint32_t raw, pixel;
  };
  const Case cases[] = {
      {32, 0x80FF0000, 0x80FF0000},  // alpha byte from bits 24-31
      {24, 0xAB123456, 0x123456},
      {16, 0x00FF8040, 31 << 10 | 16 << 5 | 8},  // top five bits of each channel
      {8, 0x12345678, 0x78},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bitCount);
    const Plane &plane = NewPlane(4, 3, c.bitCount);
    EXPECT_EQ(CallBuiltin(BI_gclear, {kSlot, 0, c.raw}), 1u);
    EXPECT_EQ(PointsNot(plane, c.pixel), "");
  }
}

TEST_F(DrawingTest, ClearIsCutToTheClip) {
  Plane &plane = NewPlane(8, 6, 8);
  plane.clip = {2, 1, 6, 4};
  EXPECT_EQ(CallBuiltin(BI_gclear, {kSlot, Rect({-5, 3, 4, 100}), 9}), 1u);
  EXPECT_EQ(PointsNot(plane, 0), "(2,3)(3,3)");
  EXPECT_EQ(CallBuiltin(BI_gclear, {kSlot, 0, 7}), 1u);
  EXPECT_EQ(Get(plane, 2, 1), 7u);
  EXPECT_EQ(Get(plane, 6, 1), 0u);
  // Areas that miss the clip, or are empty, are refused.
  EXPECT_EQ(CallBuiltin(BI_gclear, {kSlot, Rect({6, 0, 8, 6}), 5}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gclear, {kSlot, Rect({4, 3, 2, 4}), 5}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gclear, {kSlot, 0x10, 5}), 0u);  // unreadable rectangle
  EXPECT_EQ(PointsNot(plane, 0), "(2,1)(3,1)(4,1)(5,1)(2,2)(3,2)(4,2)(5,2)(2,3)(3,3)(4,3)(5,3)");
}

// --- gfill ------------------------------------------------------------------

TEST_F(DrawingTest, FillBlendsPerDepth) {
  // Colour (200, 100, 50) at opacity 128: mul(128, c) is 100, 50, 25.
  const uint32_t color = 0x80C86432;
  struct Case {
    const char *what;
    int32_t bitCount;
    uint32_t before, after;
  };
  const Case cases[] = {
      // 25 + mul(127, 10) = 25 + 4
      {"8-bit index byte", 8, 10, 29},
      // (255, 0, 131) widened; (100 + 127, 50 + 0, 25 + 65) packed; bit 15 dropped
      {"16-bit", 16, 0x8000 | 31 << 10 | 16, 28 << 10 | 6 << 5 | 11},
      // blue 25 + mul(127, 10), green 50 + mul(127, 20), red 100 + mul(127, 30)
      {"24-bit", 24, 0x1E140A, 0x723B1D},
      // OverWeight[128][0] = 255: the colour replaces; alpha screen(128, 0) = 128
      {"32-bit over transparent", 32, 0x001E140A, 0x80C86432},
      // OverWeight[128][255] = 128 mixes as the 24-bit case; alpha stays 255
      {"32-bit over opaque", 32, 0xFF1E140A, 0xFF723B1D},
      // OverWeight[128][128] = 170: 200, 100, 50 weighted 170 against 85;
      // alpha screen(128, 128) = 255 - 63
      {"32-bit over half", 32, 0x801E140A, 0xC08F4824},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Plane &plane = NewPlane(3, 2, c.bitCount);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) Put(plane, x, y, c.before);
    EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, 1, 0, 5, 1, color}), 1u);
    EXPECT_EQ(Get(plane, 1, 0), c.after);
    EXPECT_EQ(Get(plane, 2, 0), c.after);
    EXPECT_EQ(Get(plane, 0, 0), c.before);
    EXPECT_EQ(Get(plane, 1, 1), c.before);
  }
}

// Long rows take the wide paths; every pixel must still be the formula's.
TEST_F(DrawingTest, LongFillsMatchTheFormulasPixelByPixel) {
  auto mul = [](uint32_t a, uint32_t x) { return a * x / 255; };
  auto mix = [&](uint32_t w, uint32_t x, uint32_t d) { return mul(w, x) + mul(255 - w, d); };
  auto weight = [](uint32_t e, uint32_t b) { return b == 0 ? 255 : std::min(65025 * e / (255 * e + b * (255 - e)), 255u); };
  std::mt19937 random(11);
  for (int32_t bitCount : {8, 24, 32})
    for (uint32_t opacity : {1u, 128u, 254u, 255u}) {
      SCOPED_TRACE(testing::Message() << bitCount << "-bit, opacity " << opacity);
      const Plane &plane = NewPlane(53, 3, bitCount);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 53; ++x) {
          uint32_t pixel = random();
          // Row 0 opaque throughout, row 1 opaque but for a few, row 2 any alpha.
          if (y == 0 || (y == 1 && x % 7 != 3)) pixel |= 0xFF000000;
          Put(plane, x, y, pixel);
        }
      const std::vector<uint32_t> before = Pixels(plane);
      const uint32_t color = opacity << 24 | (random() & 0xFFFFFF);
      EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, 1, 0, 50, 3, color}), 1u);
      const std::vector<uint32_t> after = Pixels(plane);
      for (size_t i = 0; i < after.size(); ++i) {
        const uint32_t d = before[i], x = static_cast<uint32_t>(i % 53);
        uint32_t expected = d;
        if (x >= 1 && x <= 50) {
          const uint32_t w = bitCount == 32 ? weight(opacity, d >> 24) : opacity;
          expected = 0;
          for (int shift : {0, 8, 16}) expected |= mix(w, color >> shift & 0xFF, d >> shift & 0xFF) << shift;
          if (bitCount == 8) expected = mix(opacity, color & 0xFF, d & 0xFF);
          if (bitCount == 32) expected |= (255 - mul(255 - opacity, 255 - (d >> 24))) << 24;
        }
        ASSERT_EQ(after[i], expected) << "pixel " << x << ", row " << i / 53;
      }
    }
}

TEST_F(DrawingTest, FillAtOpacityZeroChangesNothing) {
  const Plane &plane = NewPlane(4, 4, 32, 0x33);
  EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, 0, 0, 4, 4, 0x00FF0000}), 1u);
  EXPECT_EQ(PointsNot(plane, 0x33333333), "");
}

TEST_F(DrawingTest, FillIsCutToTheClip) {
  Plane &plane = NewPlane(8, 6, 8);
  plane.clip = {2, 1, 6, 4};
  EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, static_cast<uint32_t>(-100), 0, 0x7FFFFFFF, 2, 0xFF000009}), 1u);
  EXPECT_EQ(PointsNot(plane, 0), "(2,1)(3,1)(4,1)(5,1)");
  EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, 0, 4, 8, 2, 0xFF000009}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, 3, 2, 0, 1, 0xFF000009}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gfill, {kSlot, 3, 2, static_cast<uint32_t>(-2), 1, 0xFF000009}), 0u);
}

// --- all primitives -----------------------------------------------------------

TEST_F(DrawingTest, MissingPlanesAreRefusedAndOtherDepthsLeftAlone) {
  const uint32_t triangle = Points({0, 0, 7, 0, 0, 7});
  const std::vector<std::pair<BuiltinNumber, std::vector<uint32_t>>> calls = {
      {BI_gclear, {0, 0, 0xFFFFFFFF}},
      {BI_gfill, {0, 0, 0, 8, 8, 0xFFFFFFFF}},
      {BI_gline, {0, 0, 0, 7, 3, 0xFFFFFFFF}},
      {BI_gpoly, {0, triangle, 3, 0xFFFFFFFF}},
  };
  const Plane &plane = NewPlane(8, 8, 4, 0x5A);
  for (const auto &[number, words] : calls) {
    SCOPED_TRACE(number);
    std::vector<uint32_t> call = words;
    for (uint32_t missing : {uint32_t{kEmptySlot}, uint32_t{kPlaneSlots}, 0xFFFFFFFFu}) {
      call[0] = missing;
      EXPECT_EQ(CallBuiltin(number, call), 0u);
    }
    call[0] = kSlot;
    EXPECT_EQ(CallBuiltin(number, call), 1u);
  }
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(plane.Row(y)[x], 0x5A);
}

// --- gline ------------------------------------------------------------------

TEST_F(DrawingTest, StraightLinesIncludeBothEnds) {
  const Plane &plane = NewPlane(16, 8, 8);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, 10, 5, 3, 5, 0xFF0000C8}), 1u);
  EXPECT_EQ(PointsNot(plane, 0), "(3,5)(4,5)(5,5)(6,5)(7,5)(8,5)(9,5)(10,5)");
  EXPECT_EQ(Get(plane, 3, 5), 200u);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, 1, 6, 1, 4, 0x80000064}), 1u);  // mul(128, 100)
  EXPECT_EQ(Get(plane, 1, 4), 50u);
  EXPECT_EQ(Get(plane, 1, 6), 50u);
  EXPECT_EQ(Get(plane, 1, 3), 0u);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, 7, 7, 7, 7, 0xFF000001}), 1u);
  EXPECT_EQ(Get(plane, 7, 7), 1u);
}

TEST_F(DrawingTest, LinesAreClippedToThePlaneNotToTheClip) {
  Plane &plane = NewPlane(16, 16, 8);
  plane.clip = {8, 8, 10, 10};
  const uint32_t from = static_cast<uint32_t>(-10);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, from, from, 5, 5, 0xFF0000C8}), 1u);
  // The exact diagonal from (0, 0): every weight falls on the pixel itself.
  EXPECT_EQ(PointsNot(plane, 0), "(0,0)(1,1)(2,2)(3,3)(4,4)(5,5)");
  EXPECT_EQ(Get(plane, 0, 0), 200u);
  EXPECT_EQ(Get(plane, 5, 5), 200u);
  // A horizontal line reaching past both sides.
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, from, 12, 0x7FFFFFFF, 12, 0xFF000001}), 1u);
  EXPECT_EQ(Get(plane, 0, 12), 1u);
  EXPECT_EQ(Get(plane, 15, 12), 1u);
}

TEST_F(DrawingTest, LinesWhollyOutsideAreRefused) {
  const Plane &plane = NewPlane(16, 16, 8);
  const auto n = [](int32_t v) { return static_cast<uint32_t>(v); };
  const std::vector<std::vector<uint32_t>> lines = {
      {n(-5), n(-5), n(-1), n(-10)},        // above and to the left
      {20, 3, 30, 3},                        // right of the plane, horizontal
      {n(-1), 0, n(-1), 5},                  // left of the plane, vertical
      {3, 16, 9, 40},                        // below
      {n(-5), 3, 3, n(-5)},                  // passes the corner outside
      {12, 20, 20, 12},                      // moved onto the bottom edge, x then falls outside
      {n(INT32_MIN), n(INT32_MIN), 0x7FFFFFFF, n(INT32_MIN)},  // huge coordinates
  };
  for (const auto &line : lines) {
    EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, line[0], line[1], line[2], line[3], 0xFFFFFFFF}), 0u)
        << line[0] << "," << line[1] << " " << line[2] << "," << line[3];
  }
  EXPECT_EQ(PointsNot(plane, 0), "");
  // Huge coordinates across the plane still draw its diagonal.
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, n(INT32_MIN), n(INT32_MIN), 0x7FFFFFFF, 0x7FFFFFFF, 0xFF000001}), 1u);
  EXPECT_EQ(Get(plane, 0, 0), 1u);
  EXPECT_EQ(Get(plane, 15, 15), 1u);
}

TEST_F(DrawingTest, SmoothLinesShareEachStepBetweenTwoPixels) {
  // Weights along (0,0)-(4,1): the minor coordinate steps by 16384 - 1, so
  // the fractions are 0, 63, 127, 191, 255; the pixel takes 255 - f and the
  // next row f, each as mul(f', 200).
  struct Case {
    const char *what;
    uint32_t x1, y1, x2, y2;
    Grid expected;
  };
  const Case cases[] = {
      {"falling", 4, 1, 0, 0, {{200, 150, 100, 50, 0}, {0, 49, 99, 149, 200}, {0, 0, 0, 0, 0}}},
      // The start is one unit low, so the first step lies wholly on the next row.
      {"rising", 0, 1, 4, 0, {{0, 49, 99, 149, 200}, {200, 150, 100, 50, 0}, {0, 0, 0, 0, 0}}},
      // Steep lines share with the next column.
      {"steep", 0, 0, 1, 2, {{200, 0, 0, 0, 0}, {100, 99, 0, 0, 0}, {0, 200, 0, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Plane &plane = NewPlane(5, 3, 8);
    EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, c.x1, c.y1, c.x2, c.y2, 0xFF0000C8}), 1u);
    EXPECT_EQ(GridOf(plane), c.expected);
  }
}

TEST_F(DrawingTest, SmoothLinesAlongTheEdgesStayInside) {
  const Plane &plane = GuardedPlane(5, 3, 8, 0);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, 0, 1, 4, 2, 0xFF0000C8}), 1u);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, 0, 2, 4, 0, 0xFF0000C8}), 1u);
  EXPECT_EQ(CallBuiltin(BI_gline, {kSlot, 4, 0, 2, 2, 0xFF0000C8}), 1u);
  EXPECT_EQ(Get(plane, 4, 2), 200u);
  ExpectGuardIntact(plane);
}

TEST_F(DrawingTest, LinesMatchGolden) {
  const Plane &plane = NewPlane(32, 32, 24);
  ASSERT_EQ(CallBuiltin(BI_gclear, {kSlot, 0, 0x202840}), 1u);
  const auto n = [](int32_t v) { return static_cast<uint32_t>(v); };
  const std::vector<std::vector<uint32_t>> lines = {
      {1, 30, 30, 22, 0xFFFFFFFF},  // shallow
      {2, 2, 29, 12, 0xFFFF4040},   // shallow, falling
      {4, 28, 10, 1, 0xFF40FF40},   // steep
      {27, 2, 20, 30, 0xC04080FF},  // steep, leaning left, translucent
      {n(-8), 8, 40, 31, 0x80FFFF00},  // clipped at both ends, half opacity
      {16, 0, 16, 31, 0x80FFFFFF},  // vertical
      {0, 16, 31, 16, 0x80FFFFFF},  // horizontal
      {31, 0, 0, 31, 0xFFFF80FF},   // diagonal
  };
  for (const auto &l : lines) ASSERT_EQ(CallBuiltin(BI_gline, {kSlot, l[0], l[1], l[2], l[3], l[4]}), 1u);
  ExpectPlaneMatchesGolden(plane, "drawing_lines");
}

// --- gpoly ------------------------------------------------------------------

TEST_F(DrawingTest, PolygonsExcludeTheirLowerEnds) {
  const Plane &plane = NewPlane(24, 24, 8);
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, Points({2, 4, 20, 4, 11, 20}), 3, 0xFF000001}), 1u);
  std::string row4, row19, row20;
  for (int32_t x = 0; x < 24; ++x) {
    row4 += static_cast<char>('0' + Get(plane, x, 4));
    row19 += static_cast<char>('0' + Get(plane, x, 19));
    row20 += static_cast<char>('0' + Get(plane, x, 20));
  }
  EXPECT_EQ(row4, "001111111111111111111000");  // the upper row is drawn, both edge x included
  EXPECT_EQ(row19, "000000000011000000000000");
  EXPECT_EQ(row20, std::string(24, '0'));
  for (int32_t x = 0; x < 24; ++x) EXPECT_EQ(Get(plane, x, 3), 0u);
}

TEST_F(DrawingTest, PolygonsFillByTheEvenOddRule) {
  struct Case {
    const char *what;
    std::vector<int32_t> points;
    int32_t holeX, holeY, filledX, filledY;
  };
  const Case cases[] = {
      {"pentagram", {16, 1, 25, 28, 2, 11, 30, 11, 7, 28}, 16, 15, 16, 6},
      // An outer square and an inner one drawn as one outline: the bridge
      // edges cancel, the inner square stays a hole.
      {"square with a hole", {2, 2, 20, 2, 20, 20, 2, 20, 2, 2, 8, 8, 8, 14, 14, 14, 14, 8, 8, 8}, 11, 11, 5, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Plane &plane = NewPlane(32, 32, 8);
    const uint32_t count = static_cast<uint32_t>(c.points.size() / 2);
    EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, Points(c.points), count, 0xFF000001}), 1u);
    EXPECT_EQ(Get(plane, c.holeX, c.holeY), 0u);
    EXPECT_EQ(Get(plane, c.filledX, c.filledY), 1u);
  }
}

TEST_F(DrawingTest, PolygonsAreCutAtTheClipTopAndTheRowAboveItsBottom) {
  Plane &plane = NewPlane(20, 20, 8);
  plane.clip = {5, 5, 15, 15};
  const uint32_t square = Points({-100, -100, 100, -100, 100, 100, -100, 100});
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, square, 4, 0xFF000001}), 1u);
  // Edges end on row 14, which as a lower end is not drawn.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      EXPECT_EQ(Get(plane, x, y), x >= 5 && x < 15 && y >= 5 && y < 14 ? 1u : 0u) << x << "," << y;
}

TEST_F(DrawingTest, PolygonArgumentsAreChecked) {
  const Plane &plane = NewPlane(8, 8, 8);
  const uint32_t triangle = Points({0, 0, 7, 0, 0, 7});
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, 0, 3, 0xFF000001}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, triangle, 2, 0xFF000001}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, triangle, static_cast<uint32_t>(-3), 0xFF000001}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, triangle, 0x7FFFFFFF, 0xFF000001}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, triangle, (1 << 20) + 1, 0xFF000001}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, 0xFFFFFFF0, 3, 0xFF000001}), 0u);  // wraps past the top
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, 0x8000, 3, 0xFF000001}), 0u);      // in the null guard
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, triangle, 3, 0x00FFFFFF}), 1u);
  EXPECT_EQ(PointsNot(plane, 0), "");
  // Points far outside: a thin sliver crossing the plane, no overflow.
  const uint32_t huge = Points({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN});
  EXPECT_EQ(CallBuiltin(BI_gpoly, {kSlot, huge, 3, 0xFF000001}), 1u);
}

TEST_F(DrawingTest, PolygonsMatchGolden) {
  const Plane &plane = NewPlane(32, 32, 24);
  ASSERT_EQ(CallBuiltin(BI_gclear, {kSlot, 0, 0x183020}), 1u);
  ASSERT_EQ(CallBuiltin(BI_gpoly, {kSlot, Points({16, 1, 25, 28, 2, 11, 30, 11, 7, 28}), 5, 0xFFFFD040}), 1u);
  ASSERT_EQ(CallBuiltin(BI_gpoly, {kSlot, Points({0, 20, 14, 31, 3, 31}), 3, 0x8040A0FF}), 1u);
  ASSERT_EQ(CallBuiltin(BI_gpoly, {kSlot, Points({31, 0, 31, 9, 22, 3}), 3, 0xC0FF4080}), 1u);
  ExpectPlaneMatchesGolden(plane, "drawing_polygons");
}

// --- difference images ------------------------------------------------------------

// A 5 x 4 8-bit plane (3 bytes of padding per row) in guard bytes, all 0x11.
class DiffTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    plane_ = &GuardedPlane(5, 4, 8, 0x11);
  }
  uint32_t Dcopy(int32_t x, int32_t y, uint32_t image, uint32_t rect = 0) {
    return CallBuiltin(BI_dcopy, {kSlot, static_cast<uint32_t>(x), static_cast<uint32_t>(y), image, rect});
  }
  Plane *plane_ = nullptr;
};

TEST_F(DiffTest, EndMarkerAloneChangesNothing) {
  EXPECT_EQ(Dcopy(0, 0, Bytes(DiffImage(8, {0, 0, 5, 4}, Stream({0, 1})))), 1u);
  EXPECT_EQ(PointsNot(*plane_, 0x11), "");
}

TEST_F(DiffTest, StreamRunsFromThePlacementPoint) {
  // Skip one, two pixels, next row, one pixel, end.
  const std::string stream = Stream({1, 0, 3, 0xAA, 0xBB, 0, 0, 0, 2, 0xCC, 0, 1});
  const uint32_t rect = Rect({9, 9, 9, 9});
  EXPECT_EQ(Dcopy(1, 1, Bytes(DiffImage(8, {0, 0, 3, 2}, stream)), rect), 1u);
  EXPECT_EQ(PointsNot(*plane_, 0x11), "(2,1)(3,1)(1,2)");
  EXPECT_EQ(Get(*plane_, 2, 1), 0xAAu);
  EXPECT_EQ(Get(*plane_, 3, 1), 0xBBu);
  EXPECT_EQ(Get(*plane_, 1, 2), 0xCCu);
  PlaneRect written;
  ASSERT_TRUE(ArenaLoad(rect, &written));
  EXPECT_TRUE(SameRect(written, {0, 0, 3, 2}));
}

TEST_F(DiffTest, WiderPixelsCopyWholeBytes) {
  Plane &plane = GuardedPlane(3, 2, 24, 0);
  const std::string stream = Stream({1, 0, 2, 1, 2, 3, 0, 0, 0, 2, 4, 5, 6, 0, 1});
  EXPECT_EQ(Dcopy(0, 0, Bytes(DiffImage(24, {0, 0, 2, 2}, stream))), 1u);
  EXPECT_EQ(Get(plane, 1, 0), 0x030201u);
  EXPECT_EQ(Get(plane, 0, 1), 0x060504u);
  EXPECT_EQ(PointsNot(plane, 0), "(1,0)(0,1)");
  ExpectGuardIntact(plane);
}

TEST_F(DiffTest, BadImagesAndPlacementsAreRefused) {
  const std::string ends = Stream({0, 2, 0x99, 0, 1});
  struct Case {
    const char *what;
    int32_t x, y;
    std::string image;
  };
  const Case cases[] = {
      {"wrong magic", 0, 0, DiffImage(8, {0, 0, 1, 1}, ends, "DIFX")},
      {"bit count differs", 0, 0, DiffImage(16, {0, 0, 1, 1}, ends)},
      {"empty rect", 0, 0, DiffImage(8, {0, 0, 0, 1}, ends)},
      {"upside-down rect", 0, 0, DiffImage(8, {0, 2, 1, 1}, ends)},
      {"past the right edge", 1, 0, DiffImage(8, {0, 0, 5, 1}, ends)},
      {"past the bottom", 0, 3, DiffImage(8, {0, 0, 1, 2}, ends)},
      {"left of the plane", 1, 0, DiffImage(8, {-2, 0, 1, 1}, ends)},
      {"huge rect", 0, 0, DiffImage(8, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, ends)},
      {"negative x", -1, 0, DiffImage(8, {1, 0, 2, 1}, ends)},
      {"negative y", 0, -1, DiffImage(8, {0, 1, 1, 2}, ends)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Dcopy(c.x, c.y, Bytes(c.image)), 0u);
  }
  EXPECT_EQ(Dcopy(0, 0, 0), 0u);
  EXPECT_EQ(CallBuiltin(BI_dcopy, {kEmptySlot, 0, 0, Bytes(DiffImage(8, {0, 0, 1, 1}, ends)), 0}), 0u);
  EXPECT_EQ(PointsNot(*plane_, 0x11), "");
  // The header's rectangle is handed back even when the image is then refused.
  const uint32_t rect = Rect({});
  EXPECT_EQ(Dcopy(1, 0, Bytes(DiffImage(8, {0, 0, 5, 1}, ends)), rect), 0u);
  PlaneRect written;
  ASSERT_TRUE(ArenaLoad(rect, &written));
  EXPECT_TRUE(SameRect(written, {0, 0, 5, 1}));
}

TEST_F(DiffTest, StreamLeavingItsRectIsCutToThePlane) {
  // Placed at (3, 2) with a 1 x 1 rect: five pixels from (3, 2) run past the
  // right edge, two row ends take the cursor below the plane.
  const std::string stream = Stream({0, 6, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 3, 6, 7, 200, 0, 2, 8, 0, 1});
  EXPECT_EQ(Dcopy(3, 2, Bytes(DiffImage(8, {0, 0, 1, 1}, stream))), 1u);
  EXPECT_EQ(PointsNot(*plane_, 0x11), "(3,2)(4,2)");
  EXPECT_EQ(Get(*plane_, 3, 2), 1u);
  EXPECT_EQ(Get(*plane_, 4, 2), 2u);
  ExpectGuardIntact(*plane_);
}

TEST_F(DiffTest, RandomStreamsNeverWriteOutsideThePlane) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const int32_t bitCount = round % 2 == 0 ? 8 : 24;
    Plane &plane = GuardedPlane(5, 4, bitCount, 0x11);
    std::string stream;
    for (int op = 0; op < 12; ++op) {
      switch (random() % 3) {
        case 0: stream += static_cast<char>(1 + random() % 8); break;
        case 1: stream += Stream({0, 0}); break;
        default: {
          const int pixels = 1 + static_cast<int>(random() % 9);
          stream += Stream({0, pixels + 1});
          for (int i = 0; i < pixels * bitCount / 8; ++i) stream += static_cast<char>(random());
        }
      }
    }
    stream += Stream({0, 1});
    const int32_t x = static_cast<int32_t>(random() % 5), y = static_cast<int32_t>(random() % 4);
    const uint32_t result = Dcopy(x, y, Bytes(DiffImage(bitCount, {0, 0, 1, 1}, stream)));
    ASSERT_LE(result, 1u);
    ASSERT_NO_FATAL_FAILURE(ExpectGuardIntact(plane)) << "round " << round;
  }
}

// Images cut short, each as a script memory block that ends where mapped
// memory does: the stream must stop there instead of reading on.
std::vector<std::pair<const char *, std::string>> CutImages() {
  return {
      {"header only", DiffImage(8, {0, 0, 1, 1}, "")},
      {"cut after an escape", DiffImage(8, {0, 0, 1, 1}, Stream({0}))},
      {"run cut short", DiffImage(8, {0, 0, 2, 1}, Stream({0, 3, 0x99}))},
      {"no end marker", DiffImage(8, {0, 0, 1, 1}, Stream({0, 2, 0x99, 1, 1}))},
  };
}

// The end of mapped script memory, found from an address below it.
uint64_t MappedEnd(uint64_t mapped) {
  uint64_t low = mapped, high = uint64_t{1} << 32;
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    (ArenaSpan(static_cast<uint32_t>(middle), 1) != nullptr ? low : high) = middle;
  }
  return high;
}

TEST_F(DiffTest, ImagesAtTheEndOfScriptMemoryStopThere) {
  // A block larger than any free one is carved at the top; freed, the top
  // returns, and a block up to the mapped end takes its place.
  constexpr uint32_t kProbe = 4 << 20;
  const uint32_t probe = ArenaAlloc(kProbe, false);
  ASSERT_NE(probe, 0u);
  const uint64_t end = MappedEnd(uint64_t{probe} + kProbe - 1);
  ArenaFree(probe);
  const uint32_t block = Keep(ArenaAlloc(static_cast<uint32_t>(end - probe), false));
  if (block != probe || ArenaSpan(static_cast<uint32_t>(end), 1) != nullptr)
    GTEST_SKIP() << "could not place a block at the end of mapped memory";
  for (const auto &[what, image] : CutImages()) {
    SCOPED_TRACE(what);
    const uint32_t at = static_cast<uint32_t>(end - image.size());
    std::memcpy(ArenaSpan(at, static_cast<uint32_t>(image.size())), image.data(), image.size());
    EXPECT_EQ(Dcopy(0, 0, at), 0u);
  }
  EXPECT_EQ(Dcopy(0, 0, static_cast<uint32_t>(end - 16)), 0u);  // the header itself is cut
  EXPECT_EQ(PointsNot(*plane_, 0x11), "");
}

class DiffFileTest : public DiffTest {
 protected:
  void SetUp() override {
    DiffTest::SetUp();
    SetFileSources(3);
  }
  void TearDown() override {
    SetFileSources(1);
    DiffTest::TearDown();
  }
  // The file's absolute path in script memory.
  uint32_t PutFile(const std::string &name, const std::string &data) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << data;
    return Str(path);
  }
  uint32_t Dload(int32_t x, int32_t y, uint32_t path, uint32_t rect = 0) {
    return CallBuiltin(BI_dload, {kSlot, static_cast<uint32_t>(x), static_cast<uint32_t>(y), path, rect});
  }
  TempFolder temp_{"tamris-diff"};
  const std::filesystem::path folder_ = temp_.path();
};

TEST_F(DiffFileTest, LoadsAnImageFromAFile) {
  const std::string image = DiffImage(8, {0, 0, 2, 2}, Stream({0, 2, 0x42, 0, 0, 1, 0, 2, 0x43, 0, 1}));
  const uint32_t rect = Rect({});
  EXPECT_EQ(Dload(2, 1, PutFile("patch.dif", image), rect), 1u);
  EXPECT_EQ(PointsNot(*plane_, 0x11), "(2,1)(3,2)");
  EXPECT_EQ(Get(*plane_, 2, 1), 0x42u);
  EXPECT_EQ(Get(*plane_, 3, 2), 0x43u);
  PlaneRect written;
  ASSERT_TRUE(ArenaLoad(rect, &written));
  EXPECT_TRUE(SameRect(written, {0, 0, 2, 2}));
}

TEST_F(DiffFileTest, RefusesTruncatedMissingAndOversizedFiles) {
  PlaneRect written;
  for (const auto &[what, image] : CutImages()) {
    SCOPED_TRACE(what);
    // The header was read, so its rectangle is handed back; no pixel changes.
    const uint32_t rect = Rect({7, 7, 7, 7});
    EXPECT_EQ(Dload(0, 0, PutFile("cut.dif", image), rect), 0u);
    PlaneRect header;
    std::memcpy(&header, image.data() + 16, sizeof header);
    ASSERT_TRUE(ArenaLoad(rect, &written));
    EXPECT_TRUE(SameRect(written, header));
  }
  const std::string image = DiffImage(8, {0, 0, 2, 2}, Stream({0, 2, 0x42, 0, 1}));
  const uint32_t untouched = Rect({7, 7, 7, 7});
  EXPECT_EQ(Dload(2, 1, PutFile("head.dif", image.substr(0, 20)), untouched), 0u);
  ASSERT_TRUE(ArenaLoad(untouched, &written));
  EXPECT_TRUE(SameRect(written, {7, 7, 7, 7}));

  EXPECT_EQ(Dload(2, 1, Str((folder_ / "missing.dif").string())), 0u);
  EXPECT_EQ(Dload(2, 1, 0), 0u);
  EXPECT_EQ(Dload(-1, 1, PutFile("good.dif", image)), 0u);
  // A sparse file far larger than any difference image is not read in.
  const uint32_t big = PutFile("big.dif", image);
  std::filesystem::resize_file(folder_ / "big.dif", uintmax_t{65} << 20);
  EXPECT_EQ(Dload(2, 1, big), 0u);
  EXPECT_EQ(PointsNot(*plane_, 0x11), "");
  EXPECT_EQ(Dload(2, 1, PutFile("good.dif", image)), 1u);
}

}  // namespace
