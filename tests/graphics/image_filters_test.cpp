// freemap, rotate, smooth, tiled and scroll called as scripts call them:
// mappings and mixes worked out by hand from the mapper's error terms and
// the bilinear formula, clipping, keys, and bad arguments on guarded planes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "golden_image.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "guarded_plane.h"
#include "script_memory_test.h"

namespace {

constexpr int32_t kSource = 730, kDestination = 731, kFree = 732;
constexpr uint32_t kUnmapped = 0xFFFFFF00u;

uint32_t Get(const Plane &plane, int32_t x, int32_t y) {
  uint32_t raw = 0;
  std::memcpy(&raw, plane.PixelAddress(x, y), static_cast<size_t>(plane.BytesPerPixel()));
  return raw;
}

void Put(const Plane &plane, int32_t x, int32_t y, uint32_t raw) {
  std::memcpy(plane.PixelAddress(x, y), &raw, static_cast<size_t>(plane.BytesPerPixel()));
}

// Every pixel as a raw value, rows top to bottom.
std::vector<uint32_t> Pixels(const Plane &plane) {
  std::vector<uint32_t> all;
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) all.push_back(Get(plane, x, y));
  return all;
}

void FillRandom(const Plane &plane, uint32_t seed) {
  std::mt19937 random(seed);
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) Put(plane, x, y, random() & (plane.bitCount == 16 ? 0x7FFF : ~0u));
}

// A picture whose orientation shows: a gradient, a grid, and a solid block
// in the top-left corner.
void FillPicture(const Plane &plane) {
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) {
      uint32_t rgb = static_cast<uint32_t>(x * 255 / plane.width) << 16 | static_cast<uint32_t>(y * 255 / plane.height);
      if (x % 8 == 0 || y % 8 == 0) rgb = 0xFFFFFF;
      if (x >= 2 && x < 8 && y >= 2 && y < 6) rgb = 0x00FF00;
      Put(plane, x, y, rgb);
    }
}

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

class ImageFilterTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    BuildBlendTables();
    ResetPalettes();
    BindImageFilterBuiltins();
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
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) Put(plane, x, y, fill);
    return plane;
  }

  // Guard bytes all round and 8 bytes of padding per row, filled with the
  // guard value, which must never be read into a pixel or written over.
  Plane &Guarded(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint8_t filler) {
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount, 8), kGuardFill);
    return PlaceGuardedPlane(slot, block, width, height, bitCount, filler, 8);
  }

  template <class Record>
  uint32_t InScript(const Record &record) {
    const uint32_t address = Keep(ArenaAlloc(sizeof(Record), false));
    ArenaStore(address, record);
    return address;
  }
  uint32_t Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return InScript(PlaneRect{left, top, right, bottom});
  }
  uint32_t Quad(std::initializer_list<int32_t> corners) {
    std::vector<int32_t> words(corners);
    const uint32_t address = Keep(ArenaAlloc(static_cast<uint32_t>(4 * words.size()), false));
    std::memcpy(ArenaSpan(address, static_cast<uint32_t>(4 * words.size())), words.data(), 4 * words.size());
    return address;
  }

  uint32_t Freemap(uint32_t quad, uint32_t from, int32_t key = -1, int32_t source = kSource) {
    return CallBuiltin(BI_freemap, {U(kDestination), quad, U(source), from, U(key)});
  }
  uint32_t Rotate(uint32_t to, uint32_t from, int32_t angle, int32_t key = -1) {
    return CallBuiltin(BI_rotate, {U(kDestination), to, U(kSource), from, U(angle), U(key)});
  }
  uint32_t Smooth(uint32_t to, uint32_t from, int32_t key = -1, int32_t source = kSource) {
    return CallBuiltin(BI_smooth, {U(kDestination), to, U(source), from, U(key)});
  }
  uint32_t Tiled(uint32_t to, uint32_t from, int32_t angle, int32_t scale) {
    return CallBuiltin(BI_tiled, {U(kDestination), to, U(kSource), from, U(angle), U(scale)});
  }
  uint32_t Scroll(int32_t plane, uint32_t rect, int32_t dx, int32_t dy) {
    return CallBuiltin(BI_scroll, {U(plane), rect, U(dx), U(dy)});
  }

 private:
  bool saved_ = true;
};

// A plane's pixels against a picture given row by row.
void ExpectPixels(const Plane &plane, const std::vector<uint32_t> &expected) {
  EXPECT_EQ(Pixels(plane), expected);
}

TEST_F(ImageFilterTest, FreemapWholePlaneQuadCopiesPixelForPixel) {
  for (int32_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane &source = Make(kSource, 7, 5, bits);
    Plane &destination = Make(kDestination, 7, 5, bits);
    FillRandom(source, static_cast<uint32_t>(bits));
    EXPECT_EQ(Freemap(0, 0), 1u);
    EXPECT_EQ(Pixels(destination), Pixels(source));
  }
}

// The lines spread a source row along them by the row error
// p = 1 - w, + 2(w - 1) per point, one pixel on while p > 0 (- 2 major):
// 3 pixels over a 6-point line advance after points 0 and 3, so they fall
// as 0, 1, 1, 1, 2, 2. Rows follow h = 1 - h, + 2h - 2 per step (- 2n).
TEST_F(ImageFilterTest, FreemapSpreadsRowsAndLinesByTheirErrorTerms) {
  struct Case {
    const char *what;
    int32_t sourceWidth, sourceHeight;
    std::vector<int32_t> quad;
    std::vector<uint32_t> expected;  // 6 x 4 destination, source pixels numbered 1, 2, ... row by row
  };
  const Case cases[] = {
      {"3 pixels along 6", 3, 1, {0, 0, 0, 0, 5, 0, 5, 0},
       {1, 2, 2, 2, 3, 3, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
      {"2 rows down 4", 1, 2, {0, 0, 0, 3, 0, 3, 0, 0},
       {1, 0, 0, 0, 0, 0, /**/ 2, 0, 0, 0, 0, 0, /**/ 2, 0, 0, 0, 0, 0, /**/ 2, 0, 0, 0, 0, 0}},
      {"mirrored: right corners on the left", 2, 2, {1, 0, 1, 1, 0, 1, 0, 0},
       {2, 1, 0, 0, 0, 0, /**/ 4, 3, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
      // Edge A (0,0)-(1,0) is 1 long, edge B (5,0)-(5,3) 3 = n: A steps when
      // u = 2 + g >= 0, g starting at -3: only after the second line.
      {"edges of different lengths", 1, 1, {0, 0, 1, 0, 5, 3, 5, 0},
       {1, 1, 1, 1, 1, 1, /**/ 0, 0, 1, 1, 1, 1, /**/ 0, 0, 0, 1, 1, 1, /**/ 0, 0, 0, 0, 0, 1}},
      // Lengths 1 and 2: u = 2 - 2 = 0 already moves A before the second
      // line, which draws source row 2 from (1,0), not from (0,0).
      {"the shorter edge steps at u = 0", 1, 2, {0, 0, 1, 0, 5, 2, 5, 0},
       {1, 2, 2, 1, 1, 1, /**/ 0, 0, 2, 2, 2, 2, /**/ 0, 0, 0, 0, 2, 2, /**/ 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &source = Make(kSource, c.sourceWidth, c.sourceHeight, 8);
    for (int32_t i = 0; i < c.sourceWidth * c.sourceHeight; ++i) Put(source, i % c.sourceWidth, i / c.sourceWidth, U(i + 1));
    Plane &destination = Make(kDestination, 6, 4, 8);
    const std::vector<int32_t> &q = c.quad;
    EXPECT_EQ(Freemap(Quad({q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]}), 0), 1u);
    ExpectPixels(destination, c.expected);
  }
}

TEST_F(ImageFilterTest, FreemapKeySkipsThatColour) {
  struct Case {
    int32_t bits;
    uint32_t keyed, kept;  // raw source pixels
    int32_t key;
  };
  const Case cases[] = {
      {8, 7, 8, 0x01000007},          // the palette index given
      {16, 0x7C1F, 0x7C1E, 0xFF00FF},  // compared as X1R5G5B5
      {16, 0xFC1F, 0x7C1E, 0xFF00FF},  // the top bit does not count
      {24, 0x123456, 0x123457, 0x123456},
      {32, 0x80123456, 0xFF123457, 0x123456},  // alpha does not count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    Plane &source = Make(kSource, 2, 1, c.bits);
    Put(source, 0, 0, c.keyed);
    Put(source, 1, 0, c.kept);
    Plane &destination = Make(kDestination, 2, 1, c.bits, 5);
    EXPECT_EQ(Freemap(0, 0, c.key), 1u);
    EXPECT_EQ(Get(destination, 0, 0), 5u);
    EXPECT_EQ(Get(destination, 1, 0), c.kept);
    EXPECT_EQ(Freemap(0, 0, -1), 1u);
    EXPECT_EQ(Get(destination, 0, 0), c.keyed);
  }
}

TEST_F(ImageFilterTest, FreemapRefusesAndStaysInsideThePlanes) {
  Plane &source = Guarded(kSource, 5, 4, 32, 0x11);
  Plane &destination = Guarded(kDestination, 6, 5, 32, 0x00);
  PlacePlane(kFree, CreatePlane(4, 4, 24));
  EXPECT_EQ(Freemap(0, Rect(0, 0, 0, 4)), 0u) << "no width";
  EXPECT_EQ(Freemap(0, Rect(0, 3, 5, 1)), 0u) << "inverted";
  EXPECT_EQ(Freemap(0, 0, -1, kFree), 0u) << "different bytes per pixel";
  EXPECT_EQ(Freemap(0, 0, -1, 999), 0u) << "no plane";
  EXPECT_EQ(Freemap(kUnmapped, 0), 0u) << "quad unreadable";
  EXPECT_EQ(Freemap(Quad({INT_MIN, 0, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0}), 0), 0u) << "huge quad";
  EXPECT_EQ(Freemap(0, Rect(-1, 0, 3, 2)), 0u) << "rows start left of the plane";
  EXPECT_EQ(Freemap(0, Rect(5, 0, 7, 2)), 0u) << "rows start right of the plane";
  EXPECT_EQ(Freemap(0, Rect(0, -1, 3, 2)), 0u) << "first row above the plane";
  for (uint32_t pixel : Pixels(destination)) ASSERT_EQ(pixel, 0u) << "nothing drawn by the refusals";

  // Rows past the bottom: the ones on the plane are drawn, then 0.
  EXPECT_EQ(Freemap(0, Rect(0, 2, 5, 8)), 0u);
  EXPECT_EQ(Get(destination, 0, 0), 0x11111111u);
  // A rectangle reaching past the right edge reads only up to it.
  EXPECT_EQ(Freemap(Quad({-3, -2, -3, 9, 8, 9, 8, -2}), Rect(2, 0, 90, 4)), 1u);
  EXPECT_EQ(Freemap(Quad({0, 0, 0, 4, 5, 4, 5, 0}), 0, -1, kDestination), 1u) << "source is destination";
  EXPECT_EQ(Freemap(Quad({-30000, -30000, -30000, 30000, 30000, 30000, 30000, -30000}), 0), 1u) << "far corners";
  for (uint32_t pixel : Pixels(destination)) ASSERT_NE(pixel, 0xEEEEEEEEu) << "a guard byte was read";
  ExpectGuardIntact(source);
  ExpectGuardIntact(destination);

  PlacePlane(kFree, CreatePlane(4, 4, 4));
  EXPECT_EQ(Freemap(0, 0, -1, kFree), 0u) << "4-bit planes are not drawn";
}

// Quarter and half turns of a 3 x 3 picture about its centre pixel; the
// sine table's sin(pi) and cos(pi / 2) are 0.
TEST_F(ImageFilterTest, RotateTurnsAboutTheCentre) {
  struct Case {
    int32_t angle;
    std::function<uint32_t(int32_t, int32_t)> sourceOf;  // destination (x, y) -> source pixel number
  };
  const Case cases[] = {
      {0, [](int32_t x, int32_t y) { return U(y * 3 + x + 1); }},
      {2048, [](int32_t x, int32_t y) { return U(y * 3 + x + 1); }},
      {1024, [](int32_t x, int32_t y) { return U((2 - y) * 3 + (2 - x) + 1); }},
      {512, [](int32_t x, int32_t y) { return U((2 - x) * 3 + y + 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    Plane &source = Make(kSource, 3, 3, 8);
    for (int32_t i = 0; i < 9; ++i) Put(source, i % 3, i / 3, U(i + 1));
    Plane &destination = Make(kDestination, 3, 3, 8);
    EXPECT_EQ(Rotate(0, 0, c.angle), 1u);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Get(destination, x, y), c.sourceOf(x, y)) << x << "," << y;
  }
}

TEST_F(ImageFilterTest, RotateByZeroScalesIntoTheRectangle) {
  Plane &source = Make(kSource, 3, 1, 24);
  Put(source, 0, 0, 0x111111);
  Put(source, 1, 0, 0x222222);
  Put(source, 2, 0, 0x333333);
  Plane &destination = Make(kDestination, 8, 2, 24);
  EXPECT_EQ(Rotate(Rect(1, 1, 7, 2), 0, 0), 1u);
  ExpectPixels(destination, {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0x111111, 0x222222, 0x222222, 0x222222, 0x333333,
                             0x333333, 0});
  Make(kDestination, 8, 2, 24);
  EXPECT_EQ(Rotate(Rect(1, 1, 7, 2), 0, 0, 0x222222), 1u);
  ExpectPixels(*FindPlane(kDestination), {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0x111111, 0, 0, 0, 0x333333, 0x333333, 0});
  EXPECT_EQ(Rotate(Rect(9, 0, 12, 2), 0, 0), 0u) << "rectangle off the plane";
  EXPECT_EQ(Rotate(0, Rect(3, 0, 5, 1), 0), 0u) << "source rectangle off the plane";
}

// 8-bit indices mix as numbers. 2 -> 4 pixels: step 2/5, samples at 0.4,
// 0.8, 1.2, 1.6 with fractions 102, 204, 51, 153 of 256; the last column
// stands in for its right neighbour. 4 -> 2: step 2, start 1/2 + 2^-32.
TEST_F(ImageFilterTest, SmoothMixesByTheBilinearFormula) {
  struct Case {
    const char *what;
    int32_t sourceWidth, sourceHeight;
    std::vector<uint32_t> source;
    int32_t width, height;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"2 to 4", 2, 1, {0, 200}, 4, 1, {200 * 102 / 256, 200 * 204 / 256, 200, 200}},
      {"4 to 2 samples between pixels", 4, 1, {0, 100, 200, 40}, 2, 1, {50, 120}},
      {"equal sizes copy", 3, 1, {9, 200, 31}, 3, 1, {9, 200, 31}},
      // Step 1/2: samples at 0.5, 1.0, 1.5 on both axes.
      {"2 x 2 to 3 x 3", 2, 2, {0, 100, 200, 40}, 3, 3, {85, 70, 70, /**/ 120, 40, 40, /**/ 120, 40, 40}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &source = Make(kSource, c.sourceWidth, c.sourceHeight, 8);
    for (size_t i = 0; i < c.source.size(); ++i)
      Put(source, static_cast<int32_t>(i) % c.sourceWidth, static_cast<int32_t>(i) / c.sourceWidth, c.source[i]);
    Plane &destination = Make(kDestination, c.width, c.height, 8);
    EXPECT_EQ(Smooth(0, 0), 1u);
    ExpectPixels(destination, c.expected);
  }
}

// The channels of each pair of depths, 2 -> 3 pixels with fraction 1/2 at
// the first: the mean of the two, per channel; 24 bits into 32 keep the
// destination's alpha, 16 bits mix 5-bit channels.
TEST_F(ImageFilterTest, SmoothMixesTheChannelsOfEachPair) {
  struct Case {
    int32_t sourceBits, destinationBits;
    uint32_t left, right, destination, expected;
  };
  const Case cases[] = {
      {32, 32, 0x20406080, 0x604080FF, 0x11223344, 0x404070BF},
      {24, 32, 0x406080, 0x4080FF, 0x11223344, 0x114070BF},
      {32, 24, 0x20406080, 0x604080FF, 0x223344, 0x4070BF},
      {24, 24, 0x406080, 0x4080FF, 0, 0x4070BF},
      {16, 16, 10 << 10 | 4 << 5 | 31, 20 << 10 | 8 << 5 | 0, 0, 15 << 10 | 6 << 5 | 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << " to " << c.destinationBits);
    Plane &source = Make(kSource, 2, 1, c.sourceBits);
    Put(source, 0, 0, c.left);
    Put(source, 1, 0, c.right);
    Plane &destination = Make(kDestination, 3, 1, c.destinationBits, c.destination);
    EXPECT_EQ(Smooth(0, 0), 1u);
    EXPECT_EQ(Get(destination, 0, 0), c.expected);
  }
}

TEST_F(ImageFilterTest, SmoothKeyedSamplesTakeTheDestinationPixel) {
  Plane &source = Make(kSource, 2, 1, 8);
  Put(source, 0, 0, 9);
  Put(source, 1, 0, 200);
  Plane &destination = Make(kDestination, 4, 1, 8, 50);
  EXPECT_EQ(Smooth(0, 0, 0x01000009), 1u);
  // The keyed texel counts as 50: 50 + 150 * f / 256.
  ExpectPixels(destination, {50 + 150 * 102 / 256, 50 + 150 * 204 / 256, 200, 200});
}

TEST_F(ImageFilterTest, SmoothClippingKeepsTheSamplePositions) {
  Plane &source = Make(kSource, 2, 1, 8);
  Put(source, 0, 0, 0);
  Put(source, 1, 0, 200);
  Plane &destination = Make(kDestination, 8, 1, 8, 7);
  // The 2 -> 4 case moved one pixel off the left edge.
  EXPECT_EQ(Smooth(Rect(-1, 0, 3, 1), 0), 1u);
  ExpectPixels(destination, {200 * 204 / 256, 200, 200, 7, 7, 7, 7, 7});
  // A 4-pixel source rectangle half off the plane onto 8 pixels: step 4/9,
  // samples at (i + 1) 4/9; those below 2 fall on the missing half. The
  // rest have fractions 56 and 170 (2.22, 2.67), then the last column.
  Make(kDestination, 8, 1, 8, 7);
  EXPECT_EQ(Smooth(0, Rect(-2, 0, 2, 1)), 1u);
  ExpectPixels(*FindPlane(kDestination), {7, 7, 7, 7, 200 * 56 / 256, 200 * 170 / 256, 200, 200});
}

TEST_F(ImageFilterTest, SmoothOntoItsOwnPlaneReadsTheOldPixels) {
  for (bool threads : {false, true}) {
    Screen.multiThreading = threads;
    Plane &plane = Make(kDestination, 5, 1, 8);
    for (int32_t x = 0; x < 5; ++x) Put(plane, x, 0, U(10 * (x + 1)));
    EXPECT_EQ(Smooth(Rect(1, 0, 5, 1), Rect(0, 0, 4, 1), -1, kDestination), 1u);
    ExpectPixels(plane, {10, 10, 20, 30, 40});
  }
}

TEST_F(ImageFilterTest, SmoothRefusesOrSkipsBadArguments) {
  Plane &source = Guarded(kSource, 4, 3, 16, 0x21);
  Plane &destination = Guarded(kDestination, 6, 5, 16, 0x00);
  EXPECT_EQ(Smooth(Rect(0, 0, 0, 3), 0), 0u) << "no width";
  EXPECT_EQ(Smooth(0, Rect(0, 3, 4, 0)), 0u) << "inverted source";
  EXPECT_EQ(Smooth(Rect(6, 0, 9, 5), 0), 0u) << "off the destination";
  EXPECT_EQ(Smooth(0, Rect(4, 0, 9, 5)), 0u) << "off the source";
  EXPECT_EQ(Smooth(0, 0, -1, 999), 0u) << "no plane";
  EXPECT_EQ(Smooth(kUnmapped, 0), 0u) << "rectangle unreadable";
  EXPECT_EQ(Smooth(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), Rect(-5, -5, 9, 2)), 1u) << "huge rectangles";
  EXPECT_EQ(Smooth(Rect(2, 0, 3, 5), Rect(INT_MIN, 0, INT_MAX, 1)), 1u) << "width 1 from a huge source";
  for (uint32_t pixel : Pixels(destination)) ASSERT_NE(pixel, 0xEEEEu);
  ExpectGuardIntact(source);
  ExpectGuardIntact(destination);

  PlacePlane(kFree, CreatePlane(4, 3, 16));
  PlacePlane(kDestination, CreatePlane(4, 3, 32));
  Put(*FindPlane(kDestination), 0, 0, 0x12345678);
  EXPECT_EQ(Smooth(0, 0, -1, kFree), 1u) << "16 to 32 bits draws nothing";
  EXPECT_EQ(Get(*FindPlane(kDestination), 0, 0), 0x12345678u);
}

// The texel of (x, y) is ((x - W/2) cs + (y - H/2) sn, (y - H/2) cs - (x - W/2) sn)
// >> 16, wrapped into the source rectangle.
TEST_F(ImageFilterTest, TiledWrapsTurnedAndScaledPositions) {
  struct Case {
    const char *what;
    int32_t angle, scale;
    std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> texel;  // (dx, dy) from the centre
  };
  auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  const Case cases[] = {
      {"repeats from the centre", 0, 65536, [&](int32_t dx, int32_t dy) { return std::pair{wrap(dx, 3), wrap(dy, 2)}; }},
      {"scale 0 counts as 1/65536", 0, 0, [&](int32_t dx, int32_t dy) { return std::pair{wrap(dx * 65536, 3), wrap(dy * 65536, 2)}; }},
      {"scale 1/2 doubles the steps", 0, 32768, [&](int32_t dx, int32_t dy) { return std::pair{wrap(2 * dx, 3), wrap(2 * dy, 2)}; }},
      {"half turn", 1024, 65536, [&](int32_t dx, int32_t dy) { return std::pair{wrap(-dx, 3), wrap(-dy, 2)}; }},
      {"quarter turn", 512, 65536, [&](int32_t dx, int32_t dy) { return std::pair{wrap(dy, 3), wrap(-dx, 2)}; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &source = Make(kSource, 5, 4, 32);
    FillRandom(source, 3);
    Plane &destination = Make(kDestination, 8, 6, 32);
    EXPECT_EQ(Tiled(Rect(1, 1, 7, 6), Rect(1, 2, 4, 4), c.angle, c.scale), 1u);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool inside = x >= 1 && x < 7 && y >= 1;
        const auto [u, v] = c.texel(x - 1 - 3, y - 1 - 2);
        EXPECT_EQ(Get(destination, x, y), inside ? Get(source, 1 + u, 2 + v) : 0u) << x << "," << y;
      }
  }
}

TEST_F(ImageFilterTest, TiledStaysInsideTheSource) {
  Plane &source = Guarded(kSource, 5, 4, 24, 0x30);
  Plane &destination = Guarded(kDestination, 7, 6, 24, 0x00);
  for (int32_t x = 0; x < 5; ++x) Put(source, x, 1, 0x313131);
  for (int32_t angle : {0, 100, 777, INT_MIN, INT_MAX})
    for (int32_t scale : {1, -1, 3, -65536, INT_MIN, INT_MAX}) {
      EXPECT_EQ(Tiled(Rect(-9, -9, 99, 99), Rect(-3, 1, 9, 2), angle, scale), 1u);
      for (uint32_t pixel : Pixels(destination)) ASSERT_EQ(pixel, 0x313131u) << angle << " " << scale;
    }
  ExpectGuardIntact(source);
  ExpectGuardIntact(destination);
  EXPECT_EQ(Tiled(0, Rect(5, 0, 9, 4), 0, 65536), 0u) << "source rectangle off the plane";
  EXPECT_EQ(Tiled(Rect(0, 6, 7, 9), 0, 0, 65536), 0u) << "destination rectangle off the plane";
  PlacePlane(kSource, CreatePlane(5, 4, 32));
  EXPECT_EQ(Tiled(0, 0, 0, 65536), 0u) << "different depths";
}

TEST_F(ImageFilterTest, ScrollRotatesTheRectangle) {
  struct Case {
    const char *what;
    int32_t dx, dy;
    std::vector<uint32_t> expected;  // the 4 x 3 plane; the rectangle is (1, 0)-(4, 2)
  };
  const Case cases[] = {
      {"a full width is no move", 3, 0, {1, 2, 3, 4, /**/ 5, 6, 7, 8, /**/ 9, 10, 11, 12}},
      {"one left, the left column reappearing right", 1, 0, {1, 3, 4, 2, /**/ 5, 7, 8, 6, /**/ 9, 10, 11, 12}},
      {"negative moves reduce modulo the size", -1, -1, {1, 8, 6, 7, /**/ 5, 4, 2, 3, /**/ 9, 10, 11, 12}},
      {"both ways", 2, 1, {1, 8, 6, 7, /**/ 5, 4, 2, 3, /**/ 9, 10, 11, 12}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plane &plane = Make(kDestination, 4, 3, 16);
    for (int32_t i = 0; i < 12; ++i) Put(plane, i % 4, i / 4, U(i + 1));
    EXPECT_EQ(Scroll(kDestination, Rect(1, 0, 4, 2), c.dx, c.dy), 1u);
    ExpectPixels(plane, c.expected);
  }
}

TEST_F(ImageFilterTest, ScrollClipsAndRefuses) {
  Plane &plane = Guarded(kDestination, 5, 3, 32, 0x00);
  for (int32_t x = 0; x < 5; ++x) Put(plane, x, 0, U(x + 1));
  plane.clip = {0, 0, 4, 3};
  EXPECT_EQ(Scroll(kDestination, Rect(-7, 0, 90, 1), 1, 0), 1u) << "cut to the clip";
  ExpectPixels(plane, {2, 3, 4, 1, 5, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0});
  EXPECT_EQ(Scroll(kDestination, Rect(0, 0, 1, 3), INT_MIN, INT_MAX), 1u) << "width 1";
  EXPECT_EQ(Scroll(kDestination, Rect(4, 0, 5, 3), 1, 1), 0u) << "outside the clip";
  EXPECT_EQ(Scroll(kDestination, Rect(3, 0, 1, 3), 1, 1), 0u) << "inverted";
  EXPECT_EQ(Scroll(kDestination, kUnmapped, 1, 1), 0u) << "rectangle unreadable";
  EXPECT_EQ(Scroll(kFree, 0, 1, 1), 0u) << "no plane";
  ExpectGuardIntact(plane);
}

class ImageFilterGoldenTest : public ImageFilterTest {};

TEST_F(ImageFilterGoldenTest, Geometry) {
  Plane &source = Make(kSource, 32, 24, 24);
  FillPicture(source);
  Make(kDestination, 64, 48, 24, 0x202040);
  EXPECT_EQ(Freemap(Quad({20, 2, 2, 45, 61, 40, 44, 6}), 0), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_freemap");

  Make(kDestination, 64, 48, 24, 0x202040);
  EXPECT_EQ(Rotate(Rect(8, 6, 56, 42), 0, 256, 0x00FF00), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_rotate");

  // A checker of red and blue, one white corner pixel.
  Plane &small = Make(kSource, 8, 6, 24);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) Put(small, x, y, (x + y) % 2 != 0 ? 0xFF0000 : 0x0000FF);
  Put(small, 0, 0, 0xFFFFFF);
  Make(kDestination, 64, 48, 24);
  EXPECT_EQ(Smooth(0, 0), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_smooth");

  Make(kSource, 32, 24, 24);
  FillPicture(*FindPlane(kSource));
  Make(kDestination, 64, 48, 24);
  EXPECT_EQ(Tiled(0, Rect(0, 0, 12, 10), 170, 52000), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_tiled");
}

}  // namespace
