// The dirty-rectangle list and drt_copy: the full list's union, and the copy
// held to a per-pixel reference on planes fenced by guard bytes.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <vector>

#include "graphics/dirty_rects.h"
#include "graphics/plane.h"
#include "guarded_plane.h"
#include "script_memory_test.h"

namespace {

// Plane slots that both the builtin calls and the direct CopyDirtyRects calls use, so drt_copy
// finds the planes this test filled.
constexpr int32_t kDestination = 1, kSource = 2;

// A plane's pixels, top row first, without the row padding.
struct Image {
  // bytes is the byte count of one pixel; pixels holds width * bytes bytes per row with no
  // padding, so comparing two Images compares pixel bytes only, and ExpectGuardIntact covers the
  // bytes past them.
  int32_t width = 0, height = 0, bytes = 0;
  std::vector<uint8_t> pixels;

  // Each row copies from Row(y) for exactly width * bytes bytes, which skips the pitch padding at
  // the end of the row.
  explicit Image(const Plane &plane) : width(plane.width), height(plane.height), bytes(plane.BytesPerPixel()) {
    for (int32_t y = 0; y < height; ++y)
      pixels.insert(pixels.end(), plane.Row(y), plane.Row(y) + static_cast<size_t>(width) * bytes);
  }
  // Computed in int64_t before the cast; for example, width 4 and 4 bytes per pixel put (1, 2) at
  // (2 * 4 + 1) * 4 = 36.
  size_t Offset(int64_t x, int64_t y) const { return static_cast<size_t>((y * width + x) * bytes); }
};

// Half-open: left and top are inside, right and bottom are not, so {2, 3, 3, 4} holds only (2, 3),
// and an empty or inverted rectangle holds no point.
bool Inside(int64_t x, int64_t y, const PlaneRect &r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// drt_copy worked out pixel by pixel between planes of one depth: every
// pixel of the destination's clip whose source pixel lies in the source
// area and in the source plane, and that a dirty rectangle covers, takes
// the source pixel. The result is 0 when no pixel of the clip has a source.
int Reference(Image &dst, const PlaneRect &clip, int32_t x, int32_t y, const Image &src, const PlaneRect &from,
              const std::vector<PlaneRect> &rects) {
  // The whole source plane, so a source area reaching past the plane still reads only pixels that
  // exist.
  const PlaneRect plane{0, 0, src.width, src.height};
  int result = 0;
  // The loop runs in int64_t over the clip, so placements and areas at the int32 ends cannot
  // overflow here.
  for (int64_t dy = clip.top; dy < clip.bottom; ++dy)
    for (int64_t dx = clip.left; dx < clip.right; ++dx) {
      // Destination point (x, y) takes source point (from.left, from.top); with x 2, from.left 0
      // and dx 5, sx is 3.
      const int64_t sx = dx - x + from.left, sy = dy - y + from.top;
      if (!Inside(sx, sy, from) || !Inside(sx, sy, plane)) continue;
      // Set as soon as any clip pixel has a source, whether or not a rectangle covers it, so an
      // empty list still gives 1.
      result = 1;
      // The first rectangle that covers the pixel copies it, so overlapping, nested or duplicate
      // rectangles copy each pixel once.
      for (const PlaneRect &r : rects)
        if (Inside(dx, dy, r)) {
          std::memcpy(&dst.pixels[dst.Offset(dx, dy)], &src.pixels[src.Offset(sx, sy)], static_cast<size_t>(dst.bytes));
          break;
        }
    }
  return result;
}

// Distinct values in every byte, so that a shifted copy shows.
void FillPattern(Plane &plane, uint32_t seed) {
  // Only width * BytesPerPixel bytes of each row are written, so the guard fill in the row padding
  // stays in place; the seed gives the destination and the source different contents.
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t i = 0; i < plane.width * plane.BytesPerPixel(); ++i)
      plane.Row(y)[i] = static_cast<uint8_t>((static_cast<uint32_t>(y * 977 + i) * 2654435761u + seed) >> 13);
}

class DirtyRectTest : public ScriptMemoryTest {
 protected:
  // Each test starts with the builtins bound, no planes placed and an empty list.
  void SetUp() override {
    BindDirtyRectBuiltins();
    ReleaseAllPlanes();
    ClearDirtyRects();
  }
  void TearDown() override {
    // The list and the planes are emptied before the base class tears down.
    ClearDirtyRects();
    ReleaseAllPlanes();
    ScriptMemoryTest::TearDown();
  }
  // Rows padded past the pixels, so that reads and writes beyond them show.
  Plane &Guarded(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint32_t seed) {
    // The whole block starts as kGuardFill, and FillPattern then overwrites only the pixel bytes,
    // so any write outside them shows in ExpectGuardIntact.
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount, 8), kGuardFill);
    Plane &plane = PlaceGuardedPlane(slot, block, width, height, bitCount, 0, 8);
    FillPattern(plane, seed);
    return plane;
  }
  // colors 0: the full table of the depth.
  static Plane &Created(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint32_t colors = 0) {
    // A default table has one entry per index: 8 bits give 256 entries and 4 bits give 16; deeper
    // planes keep 0.
    if (colors == 0 && bitCount <= 8) colors = 1u << bitCount;
    PlacePlane(slot, AllocatePlane(width, height, bitCount, colors));
    return *FindPlane(slot);
  }
  uint32_t InScript(const PlaneRect &r) {
    // The rectangle is placed in script memory, because the builtins take its address rather than
    // its value.
    const uint32_t address = Keep(ArenaAlloc(sizeof r, false));
    ArenaStore(address, r);
    return address;
  }
  static void AddAll(const std::vector<PlaneRect> &rects) {
    for (const PlaneRect &r : rects) AddDirtyRect(r);
  }
  // The list is empty: a copy that would change every pixel changes none.
  void ExpectListEmpty() {
    // Slots 10 and 11 are used so that the planes under test stay in their slots; the copy covers
    // the whole destination, so any rectangle left in the list would change pixels.
    Plane &dst = Guarded(10, 4, 3, 32, 1);
    const Plane &src = Guarded(11, 4, 3, 32, 2);
    const Image before(dst);
    EXPECT_EQ(CopyDirtyRects(&dst, 0, 0, &src, nullptr), 1);
    EXPECT_EQ(Image(dst).pixels, before.pixels);
  }
};

TEST_F(DirtyRectTest, TheFullListBecomesTheUnionOfItsRectanglesAndTheNewOne) {
  // 2048 copies of two single pixels; then one more, and the empty
  // rectangles, which cover nothing, must not widen the union.
  for (int i = 0; i < kDirtyRects; ++i) {
    // Index 5 is inverted and empty; the even indices mark pixel (2, 3) and the odd ones pixel (9,
    // 12).
    const PlaneRect r = i == 5 ? PlaneRect{-5, -5, -9, -9} : i % 2 == 0 ? PlaneRect{2, 3, 3, 4} : PlaneRect{9, 12, 10, 13};
    ASSERT_EQ(CallBuiltin(BI_drt_set, {InScript(r)}), 1u) << i;
  }
  // The list is full, so the next rectangle returns 0 and the list is folded into one union entry.
  EXPECT_EQ(CallBuiltin(BI_drt_set, {InScript({5, 1, 6, 2})}), 0u);

  Plane &dst = Guarded(kDestination, 16, 16, 24, 1);
  const Plane &src = Guarded(kSource, 16, 16, 24, 2);
  Image expected(dst);
  // The union of (2, 3), (9, 12) and {5, 1, 6, 2} is {2, 1, 10, 13}; had the inverted rectangle
  // counted, left and top would be -5.
  Reference(expected, dst.clip, 0, 0, Image(src), {0, 0, 16, 16}, {{2, 1, 10, 13}});
  // The last argument is 0 in place of a source area address, so the whole source plane is used.
  EXPECT_EQ(CallBuiltin(BI_drt_copy, {kDestination, 0, 0, kSource, 0}), 1u);
  EXPECT_EQ(Image(dst).pixels, expected.pixels);
  ExpectGuardIntact(dst);

  // The union is one entry: there is room again.
  EXPECT_EQ(CallBuiltin(BI_drt_set, {InScript({0, 0, 1, 1})}), 1u);
}

TEST_F(DirtyRectTest, BuiltinsRefuseRectanglesTheyCannotRead) {
  // Address 0 is refused, and so is 0xFFFFFFF0, whose sixteen bytes would run past the top of the
  // 32-bit range.
  EXPECT_EQ(CallBuiltin(BI_drt_set, {0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_drt_set, {0xFFFFFFF0}), 0u);
  Guarded(kDestination, 4, 3, 8, 1);
  Guarded(kSource, 4, 3, 8, 2);
  AddDirtyRect({0, 0, 4, 3});
  // An unreadable source area fails the copy, and the list is still emptied, as the following
  // check shows.
  EXPECT_EQ(CallBuiltin(BI_drt_copy, {kDestination, 0, 0, kSource, 0xFFFFFFF0}), 0u);
  ExpectListEmpty();

  AddDirtyRect({0, 0, 4, 3});
  // drt_init returns 1 and leaves the list empty.
  EXPECT_EQ(CallBuiltin(BI_drt_init, {}), 1u);
  ExpectListEmpty();
}

// Named paths of the copy, each against the reference.
struct CopyCase {
  const char *what;
  int32_t x, y;
  std::optional<PlaneRect> from;
  PlaneRect clip;
  std::vector<PlaneRect> rects;
  int result;
};

const CopyCase kCopyCases[] = {
    {"overlapping, nested and touching rectangles", 2, 1, std::nullopt, {0, 0, 20, 14},
     {{1, 1, 8, 6}, {5, 3, 12, 9}, {6, 4, 7, 5}, {12, 2, 15, 9}, {3, 8, 6, 12}, {3, 8, 6, 12}}, 1},
    {"one rectangle covers the whole area", 4, 3, PlaneRect{2, 2, 9, 7}, {0, 0, 20, 14},
     {{3, 3, 5, 5}, {0, 0, 20, 14}, {10, 6, 11, 7}}, 1},
    {"the clip cuts", -3, 0, std::nullopt, {4, 2, 11, 9}, {{0, 0, 6, 5}, {8, 1, 20, 14}, {2, 10, 5, 12}}, 1},
    {"the source plane cuts a larger source area", 5, 4, PlaneRect{-6, -2, 30, 30}, {0, 0, 20, 14},
     {{0, 0, 20, 3}, {0, 8, 9, 14}, {14, 0, 20, 14}}, 1},
    {"rectangles at the ends of the range", 0, 0, std::nullopt, {0, 0, 20, 14},
     {{INT_MIN, INT_MIN, 3, INT_MAX}, {INT_MAX, 0, INT_MIN, 5}, {10, INT_MIN, INT_MAX, 2}}, 1},
    {"rectangles that miss the area", 0, 0, PlaneRect{0, 0, 4, 4}, {0, 0, 20, 14}, {{4, 0, 9, 9}, {0, 4, 2, 9}}, 1},
    {"an area placed past the clip", INT_MAX, 0, std::nullopt, {0, 0, 20, 14}, {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
     0},
    {"an inverted source area", 0, 0, PlaneRect{8, 2, 3, 9}, {0, 0, 20, 14}, {{0, 0, 20, 14}}, 0},
};

TEST_F(DirtyRectTest, CopiesExactlyTheCoveredPixelsOfThePlacedArea) {
  for (const CopyCase &c : kCopyCases) {
    SCOPED_TRACE(c.what);
    Plane &dst = Guarded(kDestination, 20, 14, 32, 1);
    const Plane &src = Guarded(kSource, 12, 10, 32, 2);
    dst.clip = c.clip;
    Image expected(dst);
    // An absent source area means the whole source plane: the reference gets that rectangle and
    // the copy gets nullptr.
    const PlaneRect from = c.from.value_or(PlaneRect{0, 0, src.width, src.height});
    EXPECT_EQ(Reference(expected, c.clip, c.x, c.y, Image(src), from, c.rects), c.result);
    AddAll(c.rects);
    // The list is filled just before the copy; the ExpectListEmpty call that follows shows the
    // copy used it up.
    EXPECT_EQ(CopyDirtyRects(&dst, c.x, c.y, &src, c.from ? &*c.from : nullptr), c.result);
    EXPECT_EQ(Image(dst).pixels, expected.pixels);
    ExpectGuardIntact(dst);
    ExpectListEmpty();
  }
}

// Random planes, clips, placements, source areas and lists, against the
// reference; one round in eight copies a plane onto itself.
TEST_F(DirtyRectTest, RandomCopiesMatchThePerPixelReference) {
  // The fixed seed makes every run draw the same rounds.
  std::mt19937 rng(20240611);
  auto between = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  auto coordinate = [&] {
    constexpr int32_t kEnds[] = {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX};
    // One coordinate in twenty lies at an int32 end, to reach overflow; the rest fall near planes
    // of up to 36 by 30 pixels.
    return between(0, 19) == 0 ? kEnds[between(0, 3)] : between(-12, 44);
  };
  auto rect = [&] { return PlaneRect{coordinate(), coordinate(), coordinate(), coordinate()}; };
  constexpr int32_t kBits[] = {8, 16, 24, 32};
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const int32_t bits = kBits[between(0, 3)];
    Plane &dst = Guarded(kDestination, between(1, 36), between(1, 30), bits, 1);
    // In a self-copy src aliases dst; the reference reads an Image taken before the copy, so
    // overlapping areas must copy as if from the unchanged plane.
    const bool self = between(0, 7) == 0;
    const Plane &src = self ? dst : Guarded(kSource, between(1, 36), between(1, 30), bits, 2);
    if (between(0, 2) == 0) {
      const int32_t left = between(0, dst.width - 1), top = between(0, dst.height - 1);
      // A third of the rounds get a clip inside the plane, which may be empty because right can
      // equal left.
      dst.clip = {left, top, between(left, dst.width), between(top, dst.height)};
    }
    const int32_t x = coordinate(), y = coordinate();
    const std::optional<PlaneRect> from = between(0, 2) == 0 ? std::nullopt : std::optional(rect());
    std::vector<PlaneRect> rects(static_cast<size_t>(between(0, 40)));
    for (PlaneRect &r : rects) {
      const int32_t left = between(-8, 40), top = between(-8, 34);
      // One rectangle in ten is wholly random; the rest are small and may be empty or inverted by
      // the -2 lower bound.
      r = between(0, 9) == 0 ? rect() : PlaneRect{left, top, left + between(-2, 20), top + between(-2, 16)};
    }
    // Now and then a rectangle covers the whole int32 range.
    if (between(0, 9) == 0) rects.push_back({INT_MIN, INT_MIN, INT_MAX, INT_MAX});

    Image expected(dst);
    const int result = Reference(expected, dst.clip, x, y, Image(src),
                                 from.value_or(PlaneRect{0, 0, src.width, src.height}), rects);
    AddAll(rects);
    ASSERT_EQ(CopyDirtyRects(&dst, x, y, &src, from ? &*from : nullptr), result);
    ASSERT_EQ(Image(dst).pixels, expected.pixels);
    ExpectGuardIntact(dst);
    ExpectGuardIntact(src);
  }
}

TEST_F(DirtyRectTest, EightBitSourcesGoThroughTheirColourTableIntoTwentyFourAndThirtyTwoBits) {
  // Sixteen entries: index 200 lies past the table and comes out black.
  Plane &src = Created(kSource, 3, 1, 8, 16);
  const uint8_t indices[] = {1, 15, 200};
  std::memcpy(src.Row(0), indices, sizeof indices);
  for (int i = 0; i < 16; ++i) {
    // Each entry holds the bytes i, 16 * i, 255 - i and 0, in that order.
    const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - i), 0};
    std::memcpy(src.ColorTable() + 4 * i, entry, 4);
  }
  for (int32_t bits : {24, 32}) {
    SCOPED_TRACE(bits);
    Plane &dst = Guarded(kDestination, 4, 1, bits, 0);
    std::memset(dst.Row(0), 0x7F, static_cast<size_t>(4 * dst.BytesPerPixel()));
    AddDirtyRect({0, 0, 4, 1});
    // Placed at x 1, so destination pixel 0 has no source and keeps its 0x7F bytes.
    EXPECT_EQ(CopyDirtyRects(&dst, 1, 0, &src, nullptr), 1);
    // Index 1 gives 1, 16, 254 and index 15 gives 15, 240, 240; index 200 gives zeros. In 32 bits
    // the fourth byte of each pixel keeps its 0x7F.
    std::vector<uint8_t> expected = bits == 24 ? std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 1, 16, 254, 15, 240, 240, 0, 0, 0}
                                               : std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F, 1, 16, 254, 0x7F,
                                                                      15, 240, 240, 0x7F, 0, 0, 0, 0x7F};
    EXPECT_EQ(Image(dst).pixels, expected);
    ExpectGuardIntact(dst);
  }
}

TEST_F(DirtyRectTest, EightBitIndicesCopyAsTheyAreEvenWithColourMapping) {
  Plane &dst = Guarded(kDestination, 5, 2, 8, 1);
  const Plane &src = Guarded(kSource, 5, 2, 8, 2);
  // ColorMapping is reset after the copy, so the other tests run with it at 0.
  ColorMapping = 1;
  AddDirtyRect({0, 0, 5, 2});
  EXPECT_EQ(CopyDirtyRects(&dst, 0, 0, &src, nullptr), 1);
  ColorMapping = 0;
  EXPECT_EQ(Image(dst).pixels, Image(src).pixels);
}

TEST_F(DirtyRectTest, OtherDepthPairsCopyNothing) {
  const std::pair<int32_t, int32_t> pairs[] = {{16, 32}, {24, 32}, {32, 24}, {8, 16}, {32, 8}, {24, 8}};
  for (const auto &[sourceBits, destinationBits] : pairs) {
    SCOPED_TRACE(testing::Message() << sourceBits << " -> " << destinationBits);
    Plane &dst = Guarded(kDestination, 6, 4, destinationBits, 1);
    const Plane &src = Guarded(kSource, 6, 4, sourceBits, 2);
    const Image before(dst);
    AddDirtyRect({0, 0, 6, 4});
    // A pair of depths that is not handled still returns 1 and empties the list, but the
    // destination's bytes stay as they were.
    EXPECT_EQ(CopyDirtyRects(&dst, 0, 0, &src, nullptr), 1);
    EXPECT_EQ(Image(dst).pixels, before.pixels);
    ExpectListEmpty();
  }
}

TEST_F(DirtyRectTest, MissingOrUndrawablePlanesFailAndEmptyTheList) {
  Plane &dst = Guarded(kDestination, 6, 4, 8, 1);
  const Plane &src = Guarded(kSource, 6, 4, 8, 2);
  // Created gives these planes the full table for their depth, so only the depth itself causes the
  // failure.
  const Plane &oneBit = Created(3, 8, 4, 1);
  Plane &fourBit = Created(4, 8, 4, 4);
  const Image before(dst);
  // With no rectangles the call succeeds and changes nothing.
  EXPECT_EQ(CopyDirtyRects(&dst, 0, 0, &src, nullptr), 1) << "an empty list";
  struct Case {
    const char *what;
    Plane *dst;
    const Plane *src;
  } cases[] = {
      {"no destination", nullptr, &src},
      {"no source", &dst, nullptr},
      {"a 1-bit source", &dst, &oneBit},
      {"a 4-bit destination", &fourBit, &src},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    AddDirtyRect({0, 0, 6, 4});
    // Every missing or undrawable plane returns 0, and the list is emptied even so.
    EXPECT_EQ(CopyDirtyRects(c.dst, 0, 0, c.src, nullptr), 0);
    ExpectListEmpty();
  }
  // No failed call wrote to the 8-bit destination.
  EXPECT_EQ(Image(dst).pixels, before.pixels);
}

}  // namespace
