// freemap, rotate, smooth, tiled and scroll called as scripts call them:
// mappings and mixes worked out by hand from the mapper's error terms and
// the bilinear formula, clipping, keys, and bad arguments on guarded planes.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "plane_pixels.h"
#include "script_memory_test.h"

namespace {

// Plane slot numbers the tests use: destination-taking calls always draw onto kDestination,
// sources default to kSource, and kFree holds a third plane such as the model copy, a plane of
// another depth, or nothing at all; TearDown frees all three.
constexpr int32_t kSource = 730, kDestination = 731, kFree = 732;
// An address the tests treat as unreadable; every call given it as a quad or rectangle pointer is
// expected to return 0.
constexpr uint32_t kUnmapped = 0xFFFFFF00u;

// Seeded Mersenne Twister, so the same seed rebuilds the same pixels; the Smooth agreement test
// relies on this to restore the destination between its two calls.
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
      // Red rises with x and blue with y; on a 32-pixel width, x = 16 gives 16 * 255 / 32 = 127 of
      // red, and green stays 0 outside the block.
      uint32_t rgb = static_cast<uint32_t>(x * 255 / plane.width) << 16 | static_cast<uint32_t>(y * 255 / plane.height);
      // Grid lines fall every 8 pixels, including column 0 and row 0, and override the gradient.
      if (x % 8 == 0 || y % 8 == 0) rgb = 0xFFFFFF;
      // Written last, so the 6 x 4 green block covers the grid lines at x = 2..7, y = 2..5 and
      // marks which corner is top-left.
      if (x >= 2 && x < 8 && y >= 2 && y < 6) rgb = 0x00FF00;
      Put(plane, x, y, rgb);
    }
}

// Builtin arguments are 32-bit words, so signed values go in by their bits; -1 becomes 0xFFFFFFFF,
// which these wrappers pass as "no key".
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

class ImageFilterTest : public ScriptMemoryTest {
 protected:
  // The blend tables and palettes are rebuilt before each test, and the multithreading flag is
  // saved so tests that toggle it leave it as they found it.
  void SetUp() override {
    BuildBlendTables();
    ResetPalettes();
    BindImageFilterBuiltins();
    saved_ = Screen.multiThreading;
  }
  void TearDown() override {
    // Frees the three slots any test may have filled, then restores the flag, before the base
    // class tears down.
    for (int32_t slot : {kSource, kDestination, kFree}) FreePlane(slot);
    Screen.multiThreading = saved_;
    ScriptMemoryTest::TearDown();
  }

  // Fills every pixel with `fill`, 0 by default, so each test starts from known contents; tests
  // that remake a slot look it up again with FindPlane instead of reusing a reference taken
  // before.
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
    // The block is sized for the plane, its guard bytes and 8 bytes of padding per row, and filled
    // with kGuardFill before the plane is placed over it; `filler` and the padding are passed on.
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount, 8), kGuardFill);
    return PlaceGuardedPlane(slot, block, width, height, bitCount, filler, 8);
  }

  template <class Record>
  uint32_t InScript(const Record &record) {
    // Copies a record into script arena memory and returns its script address, which is what the
    // builtins take in place of a pointer.
    const uint32_t address = Keep(ArenaAlloc(sizeof(Record), false));
    ArenaStore(address, record);
    return address;
  }
  uint32_t Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Right and bottom are exclusive, so Rect(0, 0, 0, 4) has no width; passing 0 instead of an
    // address, as most calls do, stands for the whole plane.
    return InScript(PlaneRect{left, top, right, bottom});
  }
  // A quad is eight 32-bit words, x then y for each of four corners in order; 0 instead of an
  // address maps onto the whole destination.
  uint32_t Quad(std::initializer_list<int32_t> corners) {
    std::vector<int32_t> words(corners);
    // Four bytes a word, copied straight into arena memory.
    const uint32_t address = Keep(ArenaAlloc(static_cast<uint32_t>(4 * words.size()), false));
    std::memcpy(ArenaSpan(address, static_cast<uint32_t>(4 * words.size())), words.data(), 4 * words.size());
    return address;
  }

  // Argument order: destination slot, quad, source slot, source rectangle, key; each wrapper
  // returns the builtin's result, 1 when drawn and 0 when refused.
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
  // Holds Screen.multiThreading from SetUp until TearDown.
  bool saved_ = true;
};

// A plane's pixels against a picture given row by row.
void ExpectPixels(const Plane &plane, const std::vector<uint32_t> &expected) {
  // Pixels lists a plane row by row, so expectations are written as rows of the plane's width.
  EXPECT_EQ(Pixels(plane), expected);
}

// The mapper written out point by point from the closed forms of its error
// terms, two divisions a point: what the drawn lines are held to. Reads
// through source, writes through destination (the same plane for a copy
// onto itself).
uint32_t ModelFreemap(const Plane &destination, const int64_t (&q)[4][2], const Plane &source, PlaneRect from,
                      bool keyed, uint32_t keyBits) {
  // The key mask: 8-bit compares the whole index, 16-bit the low 15 bits, and 24- and 32-bit the
  // low 24 bits, so neither the top bit nor alpha count.
  const int bytes = source.BytesPerPixel();
  const uint32_t mask = bytes == 1 ? 0xFF : bytes == 2 ? 0x7FFF : 0xFFFFFF;
  // The height is not cut to the source plane; rows past the bottom are caught one line at a time
  // in the loop below.
  const int64_t left = from.left, top = from.top, sourceHeight = int64_t{from.bottom} - top;
  // An empty or inverted rectangle refuses before anything is drawn.
  if (int64_t{from.right} - left <= 0 || sourceHeight <= 0) return 0;
  // A corner more than 32768 pixels outside the destination on any side refuses the whole call.
  for (const auto &p : q)
    if (p[0] < -32768 || p[1] < -32768 || p[0] > destination.width + 32768 || p[1] > destination.height + 32768)
      return 0;
  // The width is cut at the source's right edge, so a rectangle reaching past it spreads only the
  // pixels that exist.
  const int64_t sourceWidth = std::min<int64_t>(from.right, source.width) - left;
  auto sign = [](int64_t v) { return int64_t{v > 0} - int64_t{v < 0}; };
  // Bresenham stepper along one quad edge from its first corner to its second, moving one axis by
  // one pixel each step.
  struct Edge {
    int64_t x, y, sx, sy, dx, dy, error;
    // Each step moves x or y by one, so dx + dy steps reach the far corner.
    int64_t Length() const { return dx + dy; }
    void Step() {
      // Adds twice the minor extent; while the error stays negative the step goes along the major
      // axis, otherwise along the minor one and the error drops by 2(dx + dy). For dx 3, dy 1: -3
      // to -1 (x), 1 (y, then -7), -5 (x), -3 (x): 3 x moves and 1 y move in 4 steps.
      const bool xLonger = dx >= dy;
      error += 2 * (xLonger ? dy : dx);
      if (error < 0) {
        (xLonger ? x : y) += xLonger ? sx : sy;
        return;
      }
      (xLonger ? y : x) += xLonger ? sy : sx;
      error -= 2 * (dx + dy);
    }
  };
  auto start = [&](const int64_t (&from)[2], const int64_t (&to)[2]) {
    const int64_t dx = std::abs(to[0] - from[0]), dy = std::abs(to[1] - from[1]);
    // The error starts at minus the longer extent.
    return Edge{from[0], from[1], sign(to[0] - from[0]), sign(to[1] - from[1]), dx, dy, dx < dy ? -dy : -dx};
  };
  // Draws one line from edge A's current point to edge B's, placing points on the major axis and
  // rounding the minor offset k * minor / major to the nearest pixel, halves up.
  auto line = [&](const Edge &a, const Edge &b, int64_t row) {
    const int64_t major = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    const int64_t minor = std::min(std::abs(b.x - a.x), std::abs(b.y - a.y));
    const bool xMajor = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    for (int64_t k = 0; k <= major; ++k) {
      // For major 5 and minor 2, k = 0..5 gives offsets 0, 0, 1, 1, 2, 2.
      const int64_t across = major == 0 ? 0 : (2 * k * minor + major) / (2 * major);
      const int64_t x = xMajor ? a.x + k * sign(b.x - a.x) : a.x + across * sign(b.x - a.x);
      const int64_t y = xMajor ? a.y + across * sign(b.y - a.y) : a.y + k * sign(b.y - a.y);
      // Points off the destination are skipped but still use up their place in the source row,
      // since the column depends only on k.
      if (x < 0 || y < 0 || x >= destination.width || y >= destination.height) continue;
      // Closed form of the row error after k points: 1 - w + 2k(w - 1); the column is that divided
      // by 2 major, rounded up, once positive. For w = 3 and major 5: -2, 2, 6, 10, 14, 18 give
      // columns 0, 1, 1, 1, 2, 2.
      const int64_t pending = 1 - sourceWidth + 2 * k * (sourceWidth - 1);
      const int64_t advanced = major == 0 || pending <= 0 ? 0 : (pending + 2 * major - 1) / (2 * major);
      const uint32_t pixel = Get(source, static_cast<int32_t>(left + advanced), static_cast<int32_t>(row));
      // The key is compared under the mask, but the pixel is written unmasked, alpha or top bit
      // included.
      if (!keyed || (pixel & mask) != keyBits)
        Put(destination, static_cast<int32_t>(x), static_cast<int32_t>(y), pixel);
    }
  };
  // Edge A runs from corner 0 to corner 1 and edge B from corner 3 to corner 2; each line joins
  // them across, so source columns run from A's side to B's.
  Edge a = start(q[0], q[1]), b = start(q[3], q[2]);
  // The longer edge sets the count, n steps and n + 1 lines; on a tie, A counts as the longer.
  const bool aLonger = a.Length() >= b.Length();
  Edge &longer = aLonger ? a : b, &shorter = aLonger ? b : a;
  const int64_t n = longer.Length();
  // The row starts at the rectangle's top with error 1 - h; g is the shorter edge's error,
  // starting at -n.
  int64_t row = top, rowError = 1 - sourceHeight, g = -n;
  for (int64_t i = 0; i <= n; ++i) {
    // Checked before each line is drawn: a row start left or right of the plane refuses at once,
    // while rows running past the bottom return 0 after the lines above have been drawn.
    if (left < 0 || left >= source.width || row < 0 || row >= source.height) return 0;
    line(a, b, row);
    if (n > 0) {
      // Rows advance by the error divided by 2n, rounded up, once it is positive. For h = 2 and n
      // = 3: -1 becomes 1, so the row moves to 1 after the first line and the error becomes -5,
      // then -3 and -1, and stays on row 1. With n = 0 only one line is drawn, from the top row.
      rowError += 2 * sourceHeight - 2;
      if (rowError > 0) {
        const int64_t rows = (rowError + 2 * n - 1) / (2 * n);
        row += rows;
        rowError -= rows * 2 * n;
      }
    }
    // The longer edge steps after every line.
    longer.Step();
    // Lengths never change, so this choice is the same for every line; equal edges move together.
    if (a.Length() == b.Length()) {
      shorter.Step();
      g = -n;
    } else if (const int64_t u = 2 * shorter.Length() + g; u >= 0) {
      shorter.Step();
      g = u - 2 * n;
    } else {
      g = u;
    }
  }
  // All n + 1 lines drawn and every row on the plane.
  return 1;
}

TEST_F(ImageFilterTest, FreemapWholePlaneQuadCopiesPixelForPixel) {
  // With no quad and no rectangle, planes of equal size copy exactly at every depth; on 16-bit
  // planes FillRandom has already cleared the top bit.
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
  // The quads are corners 0 to 3 in order: a quad whose corners meet draws one line or one column;
  // "mirrored" joins A at x = 1 to B at x = 0, so source column 0 lands on the right.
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
    // Numbering source pixels 1, 2, ... row by row lets each expected value name the source
    // position it came from, with 0 left where nothing was drawn.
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
  // Each key is written as scripts give it and must match the keyed pixel under that depth's mask
  // while leaving the kept one, which differs in a counted bit, drawn.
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
    // The keyed pixel is skipped, so destination (0, 0) keeps its fill of 5.
    EXPECT_EQ(Freemap(0, 0, c.key), 1u);
    EXPECT_EQ(Get(destination, 0, 0), 5u);
    EXPECT_EQ(Get(destination, 1, 0), c.kept);
    // Without a key, the same call copies the keyed pixel too.
    EXPECT_EQ(Freemap(0, 0, -1), 1u);
    EXPECT_EQ(Get(destination, 0, 0), c.keyed);
  }
}

TEST_F(ImageFilterTest, FreemapRefusesAndStaysInsideThePlanes) {
  Plane &source = Guarded(kSource, 5, 4, 32, 0x11);
  Plane &destination = Guarded(kDestination, 6, 5, 32, 0x00);
  // A 24-bit plane against 32-bit ones, for the depth refusal below.
  PlacePlane(kFree, CreatePlane(4, 4, 24));
  EXPECT_EQ(Freemap(0, Rect(0, 0, 0, 4)), 0u) << "no width";
  EXPECT_EQ(Freemap(0, Rect(0, 3, 5, 1)), 0u) << "inverted";
  EXPECT_EQ(Freemap(0, 0, -1, kFree), 0u) << "different bytes per pixel";
  EXPECT_EQ(Freemap(0, 0, -1, 999), 0u) << "no plane";
  EXPECT_EQ(Freemap(kUnmapped, 0), 0u) << "quad unreadable";
  // Corners far beyond the 32768-pixel margin on every side.
  EXPECT_EQ(Freemap(Quad({INT_MIN, 0, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0}), 0), 0u) << "huge quad";
  EXPECT_EQ(Freemap(0, Rect(-1, 0, 3, 2)), 0u) << "rows start left of the plane";
  EXPECT_EQ(Freemap(0, Rect(5, 0, 7, 2)), 0u) << "rows start right of the plane";
  EXPECT_EQ(Freemap(0, Rect(0, -1, 3, 2)), 0u) << "first row above the plane";
  // The destination was filled with 0, so any pixel drawn by a refused call would show here.
  for (uint32_t pixel : Pixels(destination)) ASSERT_EQ(pixel, 0u) << "nothing drawn by the refusals";

  // Rows past the bottom: the ones on the plane are drawn, then 0.
  EXPECT_EQ(Freemap(0, Rect(0, 2, 5, 8)), 0u);
  // The source's pixels read as 0x11111111, so this shows the lines before the refusal were drawn.
  EXPECT_EQ(Get(destination, 0, 0), 0x11111111u);
  // A rectangle reaching past the right edge reads only up to it.
  EXPECT_EQ(Freemap(Quad({-3, -2, -3, 9, 8, 9, 8, -2}), Rect(2, 0, 90, 4)), 1u);
  EXPECT_EQ(Freemap(Quad({0, 0, 0, 4, 5, 4, 5, 0}), 0, -1, kDestination), 1u) << "source is destination";
  // Corners 30000 pixels off still fall inside the margin, so this is drawn, unlike the huge quad
  // above.
  EXPECT_EQ(Freemap(Quad({-30000, -30000, -30000, 30000, 30000, 30000, 30000, -30000}), 0), 1u) << "far corners";
  // A pixel made of guard bytes would mean a read past the source's rows.
  for (uint32_t pixel : Pixels(destination)) ASSERT_NE(pixel, 0xEEEEEEEEu) << "a guard byte was read";
  ExpectGuardIntact(source);
  ExpectGuardIntact(destination);

  // The 24-bit plane in kFree is replaced by a 4-bit one.
  PlacePlane(kFree, CreatePlane(4, 4, 4));
  EXPECT_EQ(Freemap(0, 0, -1, kFree), 0u) << "4-bit planes are not drawn";
}

// Random quads of every slope and size, partly or wholly off the plane,
// squeezed and stretched, keyed or not, against the point-by-point model.
TEST_F(ImageFilterTest, FreemapMatchesThePointByPointModel) {
  // Each depth's key as scripts pass it, the same key in the source's format for the model, and
  // colours mixing the keyed value, variants the mask ignores, and others.
  struct Depth {
    int32_t bits;
    int32_t key;                   // as scripts give it
    uint32_t keyBits;              // in the source's format
    std::vector<uint32_t> colors;  // the keyed one, variants the mask ignores, others
  };
  const Depth depths[] = {
      {8, 0x01000007, 7, {7, 8, 200, 0}},
      {16, 0xFF00FF, 0x7C1F, {0x7C1F, 0xFC1F, 0x7C1E, 0x1234}},
      {24, 0x123456, 0x123456, {0x123456, 0x123457, 0xABCDEF, 0}},
      {32, 0x123456, 0x123456, {0x80123456, 0xFF123456, 0x00123457, 0xFFABCDEF}},
  };
  struct Case {
    const char *what;
    int32_t spread;  // corners fall in [-spread, size + spread)
    PlaneRect from;  // right 0: the whole source
    bool self;       // the destination is its own source
  };
  const Case cases[] = {
      {"inside the plane", 0, {}, false},
      {"corners off the plane", 12, {}, false},
      {"far corners, long lines", 90, {}, false},
      {"a part of the source", 8, {2, 1, 7, 5}, false},
      {"rows reaching past the source", 8, {1, 3, 40, 12}, false},
      {"onto itself", 6, {}, true},
  };
  std::mt19937 random(5);
  for (const Depth &depth : depths)
    for (const Case &c : cases)
      for (int trial = 0; trial < 12; ++trial)
        for (bool keyed : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << depth.bits << " bits, " << c.what << ", trial " << trial << ", key " << keyed);
          const int32_t width = 23, height = 17;
          // Drawing from so few colours makes keyed pixels common, so the key and its mask are
          // tried on most lines.
          auto color = [&] { return depth.colors[random() % depth.colors.size()]; };
          Plane &source = Make(kSource, 9, 7, depth.bits);
          for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x) Put(source, x, y, color());
          Plane &destination = Make(kDestination, width, height, depth.bits);
          // The model plane starts with the same pixels as the destination, pixel by pixel.
          Plane &model = Make(kFree, width, height, depth.bits);
          for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
              const uint32_t pixel = color();
              Put(destination, x, y, pixel);
              Put(model, x, y, pixel);
            }
          int64_t q[4][2];
          int32_t corners[8];
          for (int i = 0; i < 4; ++i) {
            // Corners are uniform in [-spread, size + spread), the same values going to the
            // builtin and the model.
            q[i][0] = corners[2 * i] = static_cast<int32_t>(random() % (width + 2 * c.spread)) - c.spread;
            q[i][1] = corners[2 * i + 1] = static_cast<int32_t>(random() % (height + 2 * c.spread)) - c.spread;
          }
          // When drawing onto itself, the rectangle is measured on the 23 x 17 destination and the
          // model reads and writes its own plane, so the order in which lines overwrite pixels
          // must match too.
          const Plane &from = c.self ? destination : source;
          const PlaneRect rect = c.from.right == 0 ? PlaneRect{0, 0, from.width, from.height} : c.from;
          const uint32_t result = Freemap(
              Quad({corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6], corners[7]}),
              Rect(rect.left, rect.top, rect.right, rect.bottom), keyed ? depth.key : -1,
              c.self ? kDestination : kSource);
          // Both the result and every pixel must agree, including calls refused part way after
          // some lines were drawn.
          EXPECT_EQ(result, ModelFreemap(model, q, c.self ? model : source, rect, keyed, depth.keyBits));
          EXPECT_EQ(Pixels(destination), Pixels(model));
        }
}

// Quarter and half turns of a 3 x 3 picture about its centre pixel; the
// sine table's sin(pi) and cos(pi / 2) are 0.
TEST_F(ImageFilterTest, RotateTurnsAboutTheCentre) {
  struct Case {
    int32_t angle;
    std::function<uint32_t(int32_t, int32_t)> sourceOf;  // destination (x, y) -> source pixel number
  };
  // Angles count 2048 to a full turn, so 1024 is a half turn and 512 a quarter; 0 and 2048 both
  // leave the picture as it is.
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
  // Three pixels spread over a 6 x 1 rectangle at (1, 1), in the same 1, 2, 2, 2, 3, 3 pattern as
  // the freemap case "3 pixels along 6".
  EXPECT_EQ(Rotate(Rect(1, 1, 7, 2), 0, 0), 1u);
  ExpectPixels(destination, {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0x111111, 0x222222, 0x222222, 0x222222, 0x333333,
                             0x333333, 0});
  Make(kDestination, 8, 2, 24);
  // With the middle colour as key, its four destination pixels stay at the fill of 0.
  EXPECT_EQ(Rotate(Rect(1, 1, 7, 2), 0, 0, 0x222222), 1u);
  ExpectPixels(*FindPlane(kDestination), {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0x111111, 0, 0, 0, 0x333333, 0x333333, 0});
  // Column 9 lies beyond the plane's 8 columns.
  EXPECT_EQ(Rotate(Rect(9, 0, 12, 2), 0, 0), 0u) << "rectangle off the plane";
  // Column 3 is past the 3-pixel source.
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
  // Per channel: alpha (0x20 + 0x60) / 2 = 0x40, red 0x40, green (0x60 + 0x80) / 2 = 0x70, blue
  // (0x80 + 0xFF) / 2 = 0xBF, giving 0x404070BF; with a 24-bit source the destination's alpha of
  // 0x11 stays.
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
    // Copies pixels 0..3 one to the right at equal size; reading the new pixels would give 10
    // everywhere, while the old ones give 10, 10, 20, 30, 40, with one thread or several.
    EXPECT_EQ(Smooth(Rect(1, 0, 5, 1), Rect(0, 0, 4, 1), -1, kDestination), 1u);
    ExpectPixels(plane, {10, 10, 20, 30, 40});
  }
}

// Without a key, planes of one depth take a two-pass path; a key no texel
// carries sends the same call through the per-sample mix, which must agree
// byte for byte, clipped or not, on one thread or several.
TEST_F(ImageFilterTest, SmoothWithoutAKeyMatchesTheSampleBySampleMix) {
  struct Case {
    const char *what;
    int32_t sourceWidth, sourceHeight, width, height;
    PlaneRect to, from;  // right 0: the whole plane
  };
  const Case cases[] = {
      {"up 2 x 1.5", 64, 48, 128, 72, {}, {}},
      {"down", 37, 29, 11, 7, {}, {}},
      {"equal sizes", 9, 5, 9, 5, {}, {}},
      {"one pixel up", 1, 1, 5, 3, {}, {}},
      {"up along, down across", 13, 40, 61, 9, {}, {}},
      {"large enough to split", 160, 120, 331, 203, {}, {}},
      {"clipped both sides", 30, 20, 50, 40, {-7, 3, 45, 60}, {-4, -2, 27, 25}},
      {"inside both planes", 30, 20, 50, 40, {3, 1, 44, 38}, {5, 2, 29, 19}},
  };
  for (const Case &c : cases)
    for (int32_t bits : {8, 24, 32})
      for (bool threads : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << bits << " bits, threads " << threads);
        Screen.multiThreading = threads;
        Plane &source = Make(kSource, c.sourceWidth, c.sourceHeight, bits);
        FillRandom(source, 11);
        // 255 and 0x123456 appear nowhere, so the key below skips nothing.
        for (int32_t y = 0; y < c.sourceHeight; ++y)
          for (int32_t x = 0; x < c.sourceWidth; ++x) {
            const uint32_t raw = Get(source, x, y);
            // Flipping the low bit moves a pixel off the key without masking it away, so the keyed
            // call skips no texel.
            if (bits == 8 ? raw == 255 : (raw & 0xFFFFFF) == 0x123456) Put(source, x, y, raw ^ 1);
          }
        // The same keys as scripts give them: a palette index for 8 bits, an RGB value otherwise.
        const int32_t key = bits == 8 ? 0x010000FF : 0x123456;
        const uint32_t to = c.to.right == 0 ? 0 : Rect(c.to.left, c.to.top, c.to.right, c.to.bottom);
        const uint32_t from = c.from.right == 0 ? 0 : Rect(c.from.left, c.from.top, c.from.right, c.from.bottom);
        Plane &destination = Make(kDestination, c.width, c.height, bits);
        // The same seed as before the unkeyed call, so both calls start from identical
        // destinations.
        FillRandom(destination, 12);
        EXPECT_EQ(Smooth(to, from, key), 1u);
        const std::vector<uint32_t> keyed = Pixels(destination);
        FillRandom(destination, 12);
        EXPECT_EQ(Smooth(to, from), 1u);
        EXPECT_EQ(Pixels(destination), keyed);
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
  // Huge rectangles are cut to the planes instead of refused.
  EXPECT_EQ(Smooth(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), Rect(-5, -5, 9, 2)), 1u) << "huge rectangles";
  EXPECT_EQ(Smooth(Rect(2, 0, 3, 5), Rect(INT_MIN, 0, INT_MAX, 1)), 1u) << "width 1 from a huge source";
  // 16-bit pixels made of guard bytes would show a read past the source.
  for (uint32_t pixel : Pixels(destination)) ASSERT_NE(pixel, 0xEEEEu);
  ExpectGuardIntact(source);
  ExpectGuardIntact(destination);

  PlacePlane(kFree, CreatePlane(4, 3, 16));
  // A 32-bit destination against the 16-bit source in kFree; the earlier destination reference is
  // no longer used.
  PlacePlane(kDestination, CreatePlane(4, 3, 32));
  Put(*FindPlane(kDestination), 0, 0, 0x12345678);
  EXPECT_EQ(Smooth(0, 0, -1, kFree), 1u) << "16 to 32 bits draws nothing";
  // The call returns 1 yet leaves the pixel unchanged.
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
  // Wraps negative offsets into [0, n) as well.
  auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  // Scale works as 16.16 fixed point with steps inverse to it: 65536 steps one texel a pixel,
  // 32768 two, and 0 is taken as 1, or 65536 texels a pixel.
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
    // A 6 x 5 destination rectangle at (1, 1), whose centre by W/2 and H/2 is offset (3, 2), over
    // a 3 x 2 tile at source (1, 2).
    EXPECT_EQ(Tiled(Rect(1, 1, 7, 6), Rect(1, 2, 4, 4), c.angle, c.scale), 1u);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        // The rectangle's bottom is the plane's, so only the first row and the columns outside
        // 1..6 stay 0.
        const bool inside = x >= 1 && x < 7 && y >= 1;
        // Offsets from the centre pixel, as the formula above measures them.
        const auto [u, v] = c.texel(x - 1 - 3, y - 1 - 2);
        EXPECT_EQ(Get(destination, x, y), inside ? Get(source, 1 + u, 2 + v) : 0u) << x << "," << y;
      }
  }
}

TEST_F(ImageFilterTest, TiledStaysInsideTheSource) {
  Plane &source = Guarded(kSource, 5, 4, 24, 0x30);
  Plane &destination = Guarded(kDestination, 7, 6, 24, 0x00);
  // Source row 1 is the only row the clipped source rectangle keeps, so each sample must read
  // 0x313131 whatever angle or scale turns it.
  for (int32_t x = 0; x < 5; ++x) Put(source, x, 1, 0x313131);
  for (int32_t angle : {0, 100, 777, INT_MIN, INT_MAX})
    for (int32_t scale : {1, -1, 3, -65536, INT_MIN, INT_MAX}) {
      // The destination rectangle is cut to the whole plane, so every pixel is drawn on each call,
      // even with negative, zero-crossing or extreme scales and angles.
      EXPECT_EQ(Tiled(Rect(-9, -9, 99, 99), Rect(-3, 1, 9, 2), angle, scale), 1u);
      for (uint32_t pixel : Pixels(destination)) ASSERT_EQ(pixel, 0x313131u) << angle << " " << scale;
    }
  ExpectGuardIntact(source);
  ExpectGuardIntact(destination);
  EXPECT_EQ(Tiled(0, Rect(5, 0, 9, 4), 0, 65536), 0u) << "source rectangle off the plane";
  EXPECT_EQ(Tiled(Rect(0, 6, 7, 9), 0, 0, 65536), 0u) << "destination rectangle off the plane";
  // A 32-bit source against the 24-bit destination.
  PlacePlane(kSource, CreatePlane(5, 4, 32));
  EXPECT_EQ(Tiled(0, 0, 0, 65536), 0u) << "different depths";
}

TEST_F(ImageFilterTest, ScrollRotatesTheRectangle) {
  struct Case {
    const char *what;
    int32_t dx, dy;
    std::vector<uint32_t> expected;  // the 4 x 3 plane; the rectangle is (1, 0)-(4, 2)
  };
  // Each pixel takes the one dx to its right and dy below, wrapping inside the 3 x 2 rectangle; -1
  // and -1 reduce to 2 and 1, so the last two cases agree.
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
  // The clip keeps column 4 out of reach.
  plane.clip = {0, 0, 4, 3};
  // The rectangle is cut to x 0..3 on row 0, so 1, 2, 3, 4 turn to 2, 3, 4, 1 while the 5 outside
  // the clip stays.
  EXPECT_EQ(Scroll(kDestination, Rect(-7, 0, 90, 1), 1, 0), 1u) << "cut to the clip";
  ExpectPixels(plane, {2, 3, 4, 1, 5, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0});
  // A rectangle 1 wide and 3 tall still returns 1 with the extreme moves.
  EXPECT_EQ(Scroll(kDestination, Rect(0, 0, 1, 3), INT_MIN, INT_MAX), 1u) << "width 1";
  // Column 4 lies wholly outside the clip.
  EXPECT_EQ(Scroll(kDestination, Rect(4, 0, 5, 3), 1, 1), 0u) << "outside the clip";
  EXPECT_EQ(Scroll(kDestination, Rect(3, 0, 1, 3), 1, 1), 0u) << "inverted";
  EXPECT_EQ(Scroll(kDestination, kUnmapped, 1, 1), 0u) << "rectangle unreadable";
  // Nothing has been placed in kFree in this test.
  EXPECT_EQ(Scroll(kFree, 0, 1, 1), 0u) << "no plane";
  ExpectGuardIntact(plane);
}

// Its own suite name for the tests compared against stored golden images.
class ImageFilterGoldenTest : public ImageFilterTest {};

TEST_F(ImageFilterGoldenTest, Geometry) {
  Plane &source = Make(kSource, 32, 24, 24);
  FillPicture(source);
  // The fill marks where nothing is drawn.
  Make(kDestination, 64, 48, 24, 0x202040);
  // A skewed quad mapping the whole picture, stretched and turned.
  EXPECT_EQ(Freemap(Quad({20, 2, 2, 45, 61, 40, 44, 6}), 0), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_freemap");

  Make(kDestination, 64, 48, 24, 0x202040);
  // 256 is an eighth of a turn; the green block's colour is keyed out.
  EXPECT_EQ(Rotate(Rect(8, 6, 56, 42), 0, 256, 0x00FF00), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_rotate");

  // A checker of red and blue, one white corner pixel.
  Plane &small = Make(kSource, 8, 6, 24);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) Put(small, x, y, (x + y) % 2 != 0 ? 0xFF0000 : 0x0000FF);
  Put(small, 0, 0, 0xFFFFFF);
  Make(kDestination, 64, 48, 24);
  // The 8 x 6 checker spread over the whole 64 x 48 plane, where the single white pixel shows how
  // far one texel's mix reaches.
  EXPECT_EQ(Smooth(0, 0), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_smooth");

  // The source slot is rebuilt, since it now holds the checker.
  Make(kSource, 32, 24, 24);
  FillPicture(*FindPlane(kSource));
  Make(kDestination, 64, 48, 24);
  // A 12 x 10 tile of the picture's top-left, turned by 170 with a scale under 65536, so steps
  // span more than one texel a pixel.
  EXPECT_EQ(Tiled(0, Rect(0, 0, 12, 10), 170, 52000), 1u);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "filter_tiled");
}

}  // namespace
