// The copy and blit kernels: gcopy, gblit and gblita called as scripts call
// them, the modes worked out by hand pixel by pixel, the mode rewrites, the
// geometry of rotation, clipping and masks, and the direct loops held to the
// general kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "golden_image.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/kernel_tables.h"
#include "graphics/kernels.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "guarded_plane.h"
#include "script_memory_test.h"

namespace {

// Plane slots used by every test here; TearDown frees all four, so a test can leave planes in any
// of them.
constexpr int32_t kSource = 710, kDestination = 711, kMask = 712, kOther = 713;
// An arena address passed where a rectangle or mode record is expected; every call that receives
// it expects the result 0.
constexpr uint32_t kUnmapped = 0xFFFFFF00u;

// Copies the first BytesPerPixel bytes of raw's in-memory form into pixel (x, y). Get copies the
// same bytes into a zeroed word, so Put then Get gives back raw with the bytes beyond the pixel
// size cleared.
void Put(Plane &plane, int32_t x, int32_t y, uint32_t raw) {
  std::memcpy(plane.Row(y) + x * plane.BytesPerPixel(), &raw, static_cast<size_t>(plane.BytesPerPixel()));
}

uint32_t Get(const Plane &plane, int32_t x, int32_t y) {
  uint32_t raw = 0;
  std::memcpy(&raw, plane.Row(y) + x * plane.BytesPerPixel(), static_cast<size_t>(plane.BytesPerPixel()));
  return raw;
}

// Every pixel byte, rows top to bottom, padding left out.
std::vector<uint8_t> Pixels(const Plane &plane) {
  std::vector<uint8_t> bytes;
  // Only width times BytesPerPixel bytes per row are taken, never the pitch. Comparisons therefore
  // ignore row padding; the guard test checks padding separately with ExpectGuardIntact.
  const size_t row = static_cast<size_t>(plane.width) * plane.BytesPerPixel();
  for (int32_t y = 0; y < plane.height; ++y) bytes.insert(bytes.end(), plane.Row(y), plane.Row(y) + row);
  return bytes;
}

// Random pixel bytes; the alpha bytes of 32-bit planes are 0, 255 or random
// in equal shares, so that all three compositing paths are taken.
void FillRandom(Plane &plane, uint32_t seed) {
  std::mt19937 random(seed);
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) {
      // The low three bytes come straight from this draw for every bit depth; the top byte matters
      // only for 32-bit planes.
      uint32_t raw = random();
      if (plane.bitCount == 32) {
        // Choice 2 keeps the alpha byte this draw already gave raw, so it is random rather than 0
        // or 255.
        const uint32_t choice = random() % 3;
        raw = (raw & 0xFFFFFF) | (choice == 0 ? 0 : choice == 1 ? 0xFF000000 : raw & 0xFF000000);
      }
      Put(plane, x, y, raw);
    }
}

// Drives the kernels both as script builtins and through the direct calls CopyPlaneRect,
// BlitPlaneRect and StretchPlaneRect. Each test gets fresh tables and an inverse colour map built
// from a 256-entry palette, which TearDown undoes.
class KernelTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    BuildBlendTables();
    BindKernelBuiltins();
    ResetPalettes();
    // The global map is saved before it is rebuilt, so tests that overwrite it, such as the one
    // that zeroes it, do not affect later tests.
    std::memcpy(savedMap_, InverseColorMap, sizeof savedMap_);
    ColorEntry palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = ThreeThreeTwoEntry(i);
    // With this map, 8-bit targets receive index 0xE0 for red and 0x03 for blue, as the cases "32
    // to 8 red" and "32 to 8 blue" expect.
    BuildInverseColorMap(palette);
  }
  void TearDown() override {
    for (int32_t slot : {kSource, kDestination, kMask, kOther}) FreePlane(slot);
    std::memcpy(InverseColorMap, savedMap_, sizeof savedMap_);
    // ColorMappingMapsEightBitCopies sets this to 1; clearing it returns 8-to-8 copies to copying
    // indices for the next test.
    ColorMapping = 0;
    ScriptMemoryTest::TearDown();
  }

  // Places a new plane in the slot and returns the stored plane, not the temporary that
  // CreatePlane returned.
  static Plane &Make(int32_t slot, int32_t width, int32_t height, int32_t bitCount) {
    PlacePlane(slot, CreatePlane(width, height, bitCount));
    return *FindPlane(slot);
  }

  // Writes the record into script memory and returns its address, which is the form the builtins
  // take for rectangle and mode arguments.
  template <class Record>
  uint32_t InScript(const Record &record) {
    const uint32_t address = Keep(ArenaAlloc(sizeof(Record), false));
    ArenaStore(address, record);
    return address;
  }

  // Arguments go in the order gcopy takes them: destination slot, x, y, source slot, source
  // rectangle address, mode address. A rect of 0 copies the whole source, as the first call in
  // CopyClipsAndKeepsCorrespondence shows.
  uint32_t Gcopy(int32_t x, int32_t y, uint32_t rect, const BlendMode &mode) {
    return CallBuiltin(BI_gcopy, {static_cast<uint32_t>(kDestination), static_cast<uint32_t>(x),
                                  static_cast<uint32_t>(y), static_cast<uint32_t>(kSource), rect, InScript(mode)});
  }

  // The order here is destination slot, destination rectangle, source slot, source rectangle,
  // mode, angle. An address of 0 for either rectangle stands for the whole plane in the calls
  // below.
  uint32_t Blit(BuiltinNumber number, uint32_t to, uint32_t from, const BlendMode &mode, int32_t angle) {
    return CallBuiltin(number, {static_cast<uint32_t>(kDestination), to, static_cast<uint32_t>(kSource), from,
                                InScript(mode), static_cast<uint32_t>(angle)});
  }

  // Extra row padding, so that reads past a row's pixels show too.
  Plane &GuardedPlane(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint8_t filler) {
    // The block is filled with kGuardFill first. Pixel bytes then get the filler while the padding
    // and guard bytes keep kGuardFill, so ExpectGuardIntact can detect stray writes.
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount, 8), kGuardFill);
    return PlaceGuardedPlane(slot, block, width, height, bitCount, filler, 8);
  }

 private:
  // InverseColorMap as it stood before SetUp rebuilt it; TearDown copies it back.
  uint8_t savedMap_[kColorMapSize];
};

// One pixel through one mode: raw source and destination pixels and the
// destination pixel expected, worked out from the mode formulas.
struct PixelCase {
  const char *what;
  // Bit depths of the two 1 x 1 planes; 8-bit planes hold palette indices, 16, 24 and 32-bit
  // planes hold colours.
  int sourceBits, destinationBits;
  uint32_t source, destination;
  BlendMode mode;
  // Raw destination pixel after gcopy, read with Get and so masked to the destination's pixel
  // size.
  uint32_t expected;
};

// clang-format off
const PixelCase kPixelCases[] = {
    {"copy with alpha", 32, 32, 0x80112233, 0xFF445566, {}, 0x80112233},
    {"source key skips", 32, 32, 0x80112233, 0xFF445566, {.mode = 1, .key = 0x112233}, 0xFF445566},
    {"source key copies", 32, 32, 0x80112234, 0xFF445566, {.mode = 1, .key = 0x112233}, 0x80112234},
    {"destination key copies", 32, 32, 0x80112233, 0xFF445566, {.mode = 2, .key = 0x445566}, 0x80112233},
    {"destination key skips", 32, 32, 0x80112233, 0xFF445566, {.mode = 2, .key = 0x445567}, 0xFF445566},
    {"constant alpha mixes alpha", 32, 32, 0x80C86400, 0xFF0064C8, {.mode = 3, .alpha = 128}, 0xBF646363},
    {"blend add", 32, 32, 0x80643210, 0x40C8C8F8, {.mode = 4, .operation = 1, .alpha = 255}, 0x40E3E0FB},
    {"blend subtract: destination - source",
     32, 32, 0xFF102030, 0x40808080, {.mode = 4, .operation = 2, .alpha = 255}, 0x40706050},
    {"alpha over alpha 0", 32, 32, 0x80102030, 0x00FFFFFF, {.mode = 5, .alpha = 255}, 0x80102030},
    {"alpha over alpha 128", 32, 32, 0x80C86400, 0x800064C8, {.mode = 5, .alpha = 255}, 0xC0856342},
    {"alpha byte scales opacity", 32, 32, 0xFF102030, 0x00FFFFFF, {.mode = 5, .alpha = 128}, 0x80102030},
    {"tint multiply full strength", 32, 32, 0xFF64C8FA, 0x00000000,
     {.mode = 6, .operation = 3, .alpha = 255, .strength = 255, .color = 0xFF8000}, 0xFF646400},
    {"tint multiply half strength", 32, 32, 0xFF64C8FA, 0x00000000,
     {.mode = 6, .operation = 3, .alpha = 255, .strength = 128, .color = 0xFF8000}, 0xFF63957C},
    {"threshold hit keeps alpha", 32, 32, 0x64ABCDEF, 0x33000000, {.mode = 7, .alpha = 100}, 0x33ABCDEF},
    {"threshold miss", 32, 32, 0x65ABCDEF, 0x33000000, {.mode = 7, .alpha = 100}, 0x33000000},
    {"threshold window top", 32, 32, 0x6EABCDEF, 0x33000000, {.mode = 7, .alpha = 100, .strength = 10}, 0x33ABCDEF},
    {"threshold below window", 32, 32, 0x63ABCDEF, 0x33000000, {.mode = 7, .alpha = 100, .strength = 10}, 0x33000000},
    {"soft threshold on the ramp",
     32, 32, 0x7DC86400, 0x330064C8, {.mode = 8, .alpha = 100, .strength = 50}, 0x33646363},
    {"soft threshold below copies",
     32, 32, 0x32C86400, 0x330064C8, {.mode = 8, .alpha = 100, .strength = 50}, 0x33C86400},
    {"soft threshold above skips",
     32, 32, 0x96C86400, 0x330064C8, {.mode = 8, .alpha = 100, .strength = 50}, 0x330064C8},
    {"channel copy",
     32, 32, 0x11223344, 0xAABBCCDD, {.mode = 9, .operation = 0x87, .alpha = 255, .key = 0xFF00FFFF}, 0x22BB3311},
    {"channel copy half",
     32, 32, 0x000000FF, 0x00000000, {.mode = 9, .operation = 0, .alpha = 128, .key = 0xFF}, 0x00000080},
    {"channel copy into 24 bits",
     32, 24, 0x11223344, 0xBBCCDD, {.mode = 9, .operation = 0x87, .alpha = 255, .key = 0xFF00FFFF}, 0xBB3311},
    {"alpha copy", 32, 32, 0xC8000000, 0x10203040, {.mode = 10, .alpha = 128}, 0x64203040},
    {"alpha copy into 8 bits", 32, 8, 0x80000000, 0x05, {.mode = 10, .alpha = 255}, 0x80},
    {"tinted grey, strength 0", 32, 32, 0xFF64C832, 0x00000000, {.mode = 12, .alpha = 255}, 0xFF999999},
    {"tinted grey multiply", 32, 32, 0xFF64C832, 0x00000000,
     {.mode = 12, .operation = 3, .alpha = 255, .strength = 255, .color = 0xFF8000}, 0xFF994C00},
    {"24 to 32 copy keeps alpha", 24, 32, 0x112233, 0x77000000, {}, 0x77112233},
    {"24-bit alpha is constant alpha", 24, 32, 0xC86400, 0x400064C8, {.mode = 5, .alpha = 128}, 0x40646363},
    {"32 to 24 alpha", 32, 24, 0x80C86400, 0x0064C8, {.mode = 5, .alpha = 255}, 0x646363},
    {"32 to 24 copy", 32, 24, 0x80112233, 0x000000, {}, 0x112233},
    {"8 to 32 copy through the palette", 8, 32, 0xE0, 0x55000000, {}, 0x55FF0000},
    {"8 to 32 alpha copy", 8, 32, 0xE0, 0x00123456, {.mode = 10, .alpha = 255}, 0xE0123456},
    {"coverage full", 8, 32, 0xFF, 0x00000000, {.mode = 11, .alpha = 255, .color = 0x336699}, 0xFF336699},
    {"coverage half over alpha 0", 8, 32, 0x80, 0x00FFFFFF, {.mode = 11, .alpha = 255, .color = 0x336699}, 0x80336699},
    {"coverage subtract: destination - tint",
     8, 32, 0xFF, 0xFF6464FF, {.mode = 11, .operation = 2, .alpha = 255, .color = 0x204080}, 0xFF44247F},
    {"32 to 16 copy", 32, 16, 0xFFFF8008, 0x0000, {}, 0x7E01},
    {"32 to 16 constant alpha", 32, 16, 0xFFFFFFFF, 0x0000, {.mode = 3, .alpha = 128}, 0x4210},
    {"16 to 16 copy", 16, 16, 0x7C1F, 0x0000, {}, 0x7C1F},
    {"16 to 16 constant alpha", 16, 16, 0x7FFF, 0x0000, {.mode = 3, .alpha = 128}, 0x4210},
    {"16 to 32 copy", 16, 32, 0x7C00, 0x12000000, {}, 0x12FF0000},
    {"8 to 8 copies the index", 8, 8, 0x05, 0x00, {}, 0x05},
    {"32 to 8 red", 32, 8, 0xFFFF0000, 0x00, {}, 0xE0},
    {"32 to 8 blue", 32, 8, 0xFF0000FF, 0x00, {}, 0x03},
    {"8 to 8 add through colours", 8, 8, 0xE0, 0x03, {.mode = 4, .operation = 1, .alpha = 255}, 0xE3},
    {"24 to 8 key", 24, 8, 0x0000FF, 0x00, {.mode = 1, .key = 0x0000FF}, 0x00},
    {"8-bit source key is an index", 8, 32, 0x03, 0x00000000, {.mode = 1, .key = 0x01000003}, 0x00000000},
    {"8-bit source key from a colour", 8, 32, 0xE0, 0x00000000, {.mode = 1, .key = 0xFF0000}, 0x00000000},
};
// clang-format on

TEST_F(KernelTest, ModesPixelByPixel) {
  // The threshold cases show the window rule in numbers: with alpha 100, source alpha 0x64 (100)
  // is copied and 0x65 is not. With strength 10, 0x6E (110) is still copied and 0x63 (99) is not.
  // A copied pixel takes only the colour, and the destination alpha 0x33 stays.
  for (const PixelCase &c : kPixelCases) {
    // SCOPED_TRACE names the failing case, since every case runs in one test.
    SCOPED_TRACE(c.what);
    // Each case remakes both planes in the same slots, so one case's pixels never carry into the
    // next.
    Plane &source = Make(kSource, 1, 1, c.sourceBits);
    Plane &destination = Make(kDestination, 1, 1, c.destinationBits);
    Put(source, 0, 0, c.source);
    Put(destination, 0, 0, c.destination);
    // Position (0, 0) with rect 0 covers the single pixel; 1 means the call was accepted.
    EXPECT_EQ(Gcopy(0, 0, 0, c.mode), 1u);
    // Two worked cases: tint multiply at full strength multiplies 0x64C8FA by 0xFF8000 channel by
    // channel, giving 0x64, 0xC8 × 0x80 / 255 ≈ 0x64, and 0, so 0x646400. Alpha copy at 128 scales
    // source alpha 0xC8 (200) to about 100 (0x64) and keeps the destination colour 0x203040.
    EXPECT_EQ(Get(destination, 0, 0), c.expected);
  }
}

TEST_F(KernelTest, ColorMappingMapsEightBitCopies) {
  Plane &source = Make(kSource, 1, 1, 8);
  Plane &destination = Make(kDestination, 1, 1, 8);
  Put(source, 0, 0, 5);
  reinterpret_cast<ColorEntry *>(source.ColorTable())[5] = {0, 0, 255, 0};  // red
  // With ColorMapping clear, an 8-to-8 copy moves the index 5 unchanged, whatever colour the
  // source palette gives it.
  EXPECT_EQ(Gcopy(0, 0, 0, {}), 1u);
  EXPECT_EQ(Get(destination, 0, 0), 5u);
  ColorMapping = 1;
  // With ColorMapping set, index 5 goes through the source palette's red and the inverse map,
  // giving 0xE0, the index SetUp's map holds for red.
  EXPECT_EQ(Gcopy(0, 0, 0, {}), 1u);
  EXPECT_EQ(Get(destination, 0, 0), 0xE0u);
}

TEST_F(KernelTest, BeforePalMapEightBitTargetsGetIndexZero) {
  // An all-zero map sends every colour to index 0, so an 8-bit target receives 0 whatever the
  // 24-bit source holds.
  std::memset(InverseColorMap, 0, sizeof InverseColorMap);
  Plane &source = Make(kSource, 5, 3, 24);
  Plane &destination = Make(kDestination, 5, 3, 8);
  FillRandom(source, 1);
  // Presetting every byte to 7 means an index of 0 afterwards shows the copy wrote the pixel, not
  // that it skipped it.
  std::memset(ArenaBase + destination.bits, 7, static_cast<size_t>(destination.pitch) * destination.height);
  EXPECT_EQ(Gcopy(0, 0, 0, {}), 1u);
  for (uint8_t index : Pixels(destination)) ASSERT_EQ(index, 0);
}

// Settings that preparation folds into another mode give that mode's result
// exactly, on random pixels.
TEST_F(KernelTest, ModeRewritesMatchTheirTargets) {
  struct Rewrite {
    const char *what;
    int sourceBits, destinationBits;
    // mode is the setting under test; same is the mode it must match byte for byte.
    BlendMode mode, same;
  };
  // clang-format off
  const Rewrite rewrites[] = {
      {"constant alpha 255 is a copy", 32, 32, {.mode = 3, .alpha = 255}, {}},
      {"constant alpha 255 copies indices", 8, 8, {.mode = 3, .alpha = 255}, {}},
      {"alpha of a 24-bit source is constant alpha", 24, 32, {.mode = 5, .alpha = 100}, {.mode = 3, .alpha = 100}},
      {"alpha of a 16-bit source is constant alpha", 16, 24, {.mode = 5, .alpha = 100}, {.mode = 3, .alpha = 100}},
      {"unknown blend is constant alpha", 32, 32,
       {.mode = 4, .operation = 14, .alpha = 100}, {.mode = 3, .alpha = 100}},
      {"unknown blend at 255 copies", 24, 32, {.mode = 4, .operation = 200, .alpha = 255}, {}},
      {"tint of strength 0 is alpha", 32, 32,
       {.mode = 6, .operation = 3, .alpha = 90, .color = 0xFF00}, {.mode = 5, .alpha = 90}},
      {"unknown tint is alpha", 32, 24,
       {.mode = 6, .operation = 14, .alpha = 90, .strength = 9}, {.mode = 5, .alpha = 90}},
      {"unknown coverage blend is normal", 8, 32,
       {.mode = 11, .operation = 99, .alpha = 200, .color = 0x123456},
       {.mode = 11, .operation = 0, .alpha = 200, .color = 0x123456}},
      {"unknown grey blend is normal", 32, 16,
       {.mode = 12, .operation = 14, .alpha = 200, .strength = 70, .color = 0xABC},
       {.mode = 12, .operation = 0, .alpha = 200, .strength = 70, .color = 0xABC}},
  };
  // clang-format on
  for (const Rewrite &r : rewrites) {
    SCOPED_TRACE(r.what);
    // Seeds 2 and 3 are fixed, so both draws see identical source and starting destination pixels.
    FillRandom(Make(kSource, 23, 7, r.sourceBits), 2);
    FillRandom(Make(kDestination, 23, 7, r.destinationBits), 3);
    EXPECT_EQ(Gcopy(0, 0, 0, r.same), 1u);
    const std::vector<uint8_t> expected = Pixels(*FindPlane(kDestination));
    // Refilling with seed 3 restores the destination to the exact bytes the first draw started
    // from.
    FillRandom(*FindPlane(kDestination), 3);
    EXPECT_EQ(Gcopy(0, 0, 0, r.mode), 1u);
    EXPECT_EQ(Pixels(*FindPlane(kDestination)), expected);
  }
}

TEST_F(KernelTest, RefusedModesAndMissingPairs) {
  struct Refusal {
    const char *what;
    int sourceBits, destinationBits;
    BlendMode mode;
    // 0 is a refusal. 1 for a pair with no kernel means the call reports success and draws
    // nothing, which the check on before confirms.
    uint32_t result;
  };
  const Refusal refusals[] = {
      {"mode 13", 32, 32, {.mode = 13, .alpha = 255}, 0},
      {"constant alpha 0", 32, 32, {.mode = 3}, 0},
      {"blend alpha 0", 32, 32, {.mode = 4, .operation = 1}, 0},
      {"alpha 0", 32, 32, {.mode = 5}, 0},
      {"tint alpha 0", 32, 32, {.mode = 6, .strength = 9}, 0},
      {"threshold 0", 32, 32, {.mode = 7, .strength = 255}, 0},
      {"soft threshold 0", 32, 32, {.mode = 8, .strength = 255}, 0},
      {"coverage alpha 0", 8, 32, {.mode = 11}, 0},
      {"grey alpha 0", 32, 32, {.mode = 12}, 0},
      {"channel copy with no bytes", 32, 32, {.mode = 9, .alpha = 255}, 0},
      {"threshold from 24 bits has no kernel", 24, 32, {.mode = 7, .alpha = 100}, 1},
      {"soft threshold from 8 bits has no kernel", 8, 8, {.mode = 8, .alpha = 100}, 1},
      {"alpha copy into 24 bits has no kernel", 32, 24, {.mode = 10, .alpha = 255}, 1},
      {"alpha copy from 16 bits has no kernel", 16, 32, {.mode = 10, .alpha = 255}, 1},
      {"coverage from 32 bits has no kernel", 32, 32, {.mode = 11, .alpha = 255}, 1},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    FillRandom(Make(kSource, 6, 4, r.sourceBits), 4);
    Plane &destination = Make(kDestination, 6, 4, r.destinationBits);
    FillRandom(destination, 5);
    const std::vector<uint8_t> before = Pixels(destination);
    // All three builtins must agree on the refusal and leave the destination untouched. The blits
    // use rect 0 for both areas and angle 100.
    EXPECT_EQ(Gcopy(0, 0, 0, r.mode), r.result);
    EXPECT_EQ(Blit(BI_gblit, 0, 0, r.mode, 100), r.result);
    EXPECT_EQ(Blit(BI_gblita, 0, 0, r.mode, 100), r.result);
    EXPECT_EQ(Pixels(destination), before);
  }
}

TEST_F(KernelTest, RefusedPlanesAndRecords) {
  Make(kSource, 4, 4, 32);
  Make(kDestination, 4, 4, 32);
  EXPECT_EQ(Gcopy(0, 0, 0, {}), 1u);
  // A null mode is mode 0.
  EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 0, kSource, 0, 0}), 1u);
  // kOther holds no plane yet, so the source lookup fails and nothing is drawn.
  EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 0, kOther, 0, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 0, 5000, 0, 0}), 0u);
  // An unreadable rectangle address or mode address refuses the call, unlike the address 0 used
  // just above.
  EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 0, kSource, kUnmapped, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 0, kSource, 0, kUnmapped}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gblit, {kDestination, kUnmapped, kSource, 0, 0, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gblita, {kDestination, 0, kSource, kUnmapped, 0, 0}), 0u);
  // 1-bit and 4-bit planes are refused on either side of the call.
  for (int32_t bits : {1, 4}) {
    Make(kOther, 4, 4, bits);
    EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 0, kOther, 0, 0}), 0u);
    EXPECT_EQ(CallBuiltin(BI_gcopy, {kOther, 0, 0, kSource, 0, 0}), 0u);
    EXPECT_EQ(CallBuiltin(BI_gblit, {kOther, 0, kSource, 0, 0, 0}), 0u);
  }
}

TEST_F(KernelTest, CopyClipsAndKeepsCorrespondence) {
  Plane &source = Make(kSource, 4, 4, 32);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) Put(source, x, y, 0xFF000000 | static_cast<uint32_t>(y * 16 + x + 1));
  Plane &destination = Make(kDestination, 4, 4, 32);
  // Destination pixel (x, y) took source (x + sx, y + sy), or is untouched (0).
  auto expectShift = [&](int32_t sx, int32_t sy, const PlaneRect &drawn) {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const bool inside = x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom;
        EXPECT_EQ(Get(destination, x, y), inside ? Get(source, x + sx, y + sy) : 0u) << x << "," << y;
      }
  };
  // Placing the 4 x 4 source at (-2, -1) cuts off its first two columns and first row. Destination
  // (0, 0) therefore shows source (2, 1), and only (0, 0)–(2, 3) is drawn.
  EXPECT_EQ(Gcopy(-2, -1, 0, {}), 1u);
  expectShift(2, 1, {0, 0, 2, 3});

  std::memset(ArenaBase + destination.bits, 0, 64);
  // The rectangle is cut to the source's (0, 0)–(2, 2). Source (0, 0) still lands where it would
  // have without the cut, at (2, 1), so the drawn area is (2, 1)–(4, 3).
  EXPECT_EQ(Gcopy(0, 0, InScript(PlaneRect{-2, -1, 2, 2}), {}), 1u);  // the rect reaches out of the source
  expectShift(-2, -1, {2, 1, 4, 3});

  std::memset(ArenaBase + destination.bits, 0, 64);
  // The destination clip limits the drawn pixels to this box while the shift stays 0.
  destination.clip = {1, 1, 3, 4};
  EXPECT_EQ(Gcopy(0, 0, 0, {}), 1u);
  expectShift(0, 0, {1, 1, 3, 4});

  // x 4 lies at the right edge of a 4-wide plane, so nothing remains and the result is 0.
  EXPECT_EQ(Gcopy(4, 0, 0, {}), 0u);  // nothing left
  // right 1 is left of left 3, an empty rectangle, which is refused.
  EXPECT_EQ(Gcopy(0, 0, InScript(PlaneRect{3, 0, 1, 4}), {}), 0u);
  // Extreme positions must give an empty area rather than wrap around to a drawable one.
  EXPECT_EQ(Gcopy(INT_MIN, INT_MAX, 0, {}), 0u);
}

TEST_F(KernelTest, MaskReplacesAlphaAndBoundsTheSource) {
  Plane &source = Make(kSource, 4, 4, 24);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) Put(source, x, y, 0xC86400);
  // The mask is smaller than the source (3 x 2 against 4 x 4). Its values 99, 100 and 101 bracket
  // the threshold used below.
  Plane &mask = Make(kMask, 3, 2, 8);
  Put(mask, 0, 0, 128);
  Put(mask, 1, 0, 255);
  Put(mask, 2, 0, 0);
  Put(mask, 0, 1, 100);
  Put(mask, 1, 1, 99);
  Put(mask, 2, 1, 101);
  ASSERT_TRUE(AttachPlane(kSource, kMask));

  Plane &destination = Make(kDestination, 4, 4, 32);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) Put(destination, x, y, 0x00FFFFFF);
  // A 24-bit source has no alpha of its own; mode 5 takes each pixel's alpha from the mask
  // instead.
  EXPECT_EQ(Gcopy(0, 0, 0, {.mode = 5, .alpha = 255}), 1u);
  EXPECT_EQ(Get(destination, 0, 0), 0x80C86400u);  // over alpha 0: full colour, alpha 128
  EXPECT_EQ(Get(destination, 1, 0), 0xFFC86400u);
  EXPECT_EQ(Get(destination, 2, 0), 0x00FFFFFFu);
  EXPECT_EQ(Get(destination, 3, 0), 0x00FFFFFFu);  // beyond the mask
  EXPECT_EQ(Get(destination, 0, 2), 0x00FFFFFFu);

  Plane &target = Make(kOther, 4, 4, 24);
  // Mode 7 at alpha 100 copies only where the mask is exactly 100, which is (0, 1). Mask values
  // 99, 101 and 128 are skipped, and so is everything outside the mask.
  ASSERT_EQ(CallBuiltin(BI_gcopy, {kOther, 0, 0, kSource, 0, InScript(BlendMode{.mode = 7, .alpha = 100})}), 1u);
  EXPECT_EQ(Get(target, 0, 1), 0xC86400u);
  for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {0, 0}, {3, 3}}) EXPECT_EQ(Get(target, x, y), 0u) << x << "," << y;

  // Only modes 5 to 8 use the mask.
  EXPECT_EQ(Gcopy(0, 0, 0, {}), 1u);
  // Mode 0 ignores the mask and copies out to (3, 3). The destination alpha 0 stays because the
  // 24-bit source supplies none.
  EXPECT_EQ(Get(destination, 3, 3), 0x00C86400u);
  // A source area wholly outside the mask leaves nothing.
  EXPECT_EQ(Gcopy(0, 0, InScript(PlaneRect{3, 2, 4, 4}), {.mode = 5, .alpha = 255}), 0u);
}

// Masked kernels exist for every pair, and gblit and gblita use the mask too.
TEST_F(KernelTest, MaskedModesOnEveryGeometry) {
  Plane &source = Make(kSource, 2, 1, 16);
  Put(source, 0, 0, 0x7C00);
  Put(source, 1, 0, 0x7C00);
  Plane &mask = Make(kMask, 2, 1, 8);
  // With alpha 100 and strength 100, mask 150 falls inside the window and 10 falls below it, so
  // only the first pixel is drawn.
  Put(mask, 0, 0, 150);
  Put(mask, 1, 0, 10);
  ASSERT_TRUE(AttachPlane(kSource, kMask));
  Plane &destination = Make(kDestination, 2, 1, 16);
  const BlendMode threshold{.mode = 7, .alpha = 100, .strength = 100};
  for (BuiltinNumber number : {BI_gcopy, BI_gblit, BI_gblita}) {
    SCOPED_TRACE(number);
    Put(destination, 0, 0, 0);
    Put(destination, 1, 0, 0);
    // For the two blits, both rectangles are 0 and the angle is 0.
    EXPECT_EQ(number == BI_gcopy ? Gcopy(0, 0, 0, threshold) : Blit(number, 0, 0, threshold, 0), 1u);
    EXPECT_EQ(Get(destination, 0, 0), 0x7C00u);
    EXPECT_EQ(Get(destination, 1, 0), 0u);
  }
}

// Between 8-bit planes the threshold modes copy the index, as mode 0 does.
TEST_F(KernelTest, MaskedThresholdsCopyIndicesBetweenEightBitPlanes) {
  // Mode 7 with no strength hits only mask 100. Mode 8 has 100 below its start at 200, so it
  // copies, and 255 above its end at 210, so it skips.
  const BlendMode modes[] = {{.mode = 7, .alpha = 100}, {.mode = 8, .alpha = 200, .strength = 10}};
  for (const BlendMode &mode : modes) {
    SCOPED_TRACE(int{mode.mode});
    Plane &source = Make(kSource, 2, 1, 8);
    Put(source, 0, 0, 5);
    Put(source, 1, 0, 6);
    Plane &mask = Make(kMask, 2, 1, 8);
    Put(mask, 0, 0, 100);
    Put(mask, 1, 0, 255);  // outside the window: mode 7 skips it, mode 8 leaves it alone
    ASSERT_TRUE(AttachPlane(kSource, kMask));
    Plane &destination = Make(kDestination, 2, 1, 8);
    Put(destination, 0, 0, 9);
    Put(destination, 1, 0, 9);
    EXPECT_EQ(Gcopy(0, 0, 0, mode), 1u);
    EXPECT_EQ(Get(destination, 0, 0), 5u);
    EXPECT_EQ(Get(destination, 1, 0), 9u);
  }
}

TEST_F(KernelTest, BlitAtAngleZeroIsACopy) {
  struct Placement {
    int32_t x, y;
    PlaneRect rect;
  };
  // Negative x and y and rectangles reaching past the destination's 20 x 12 make clipping part of
  // the comparison.
  const Placement placements[] = {{3, 2, {0, 0, 13, 9}}, {-4, 5, {2, 1, 12, 8}}, {10, -3, {1, 1, 14, 6}}};
  for (const BlendMode &mode : {BlendMode{}, BlendMode{.mode = 5, .alpha = 200}}) {
    for (const Placement &p : placements) {
      FillRandom(Make(kSource, 15, 10, 32), 6);
      Plane &copy = Make(kDestination, 20, 12, 32);
      FillRandom(copy, 7);
      EXPECT_EQ(Gcopy(p.x, p.y, InScript(p.rect), mode), 1u);
      const std::vector<uint8_t> expected = Pixels(copy);
      FillRandom(copy, 7);
      // The destination rectangle has the source rectangle's size, so gblit at angle 0 neither
      // scales nor mirrors.
      const PlaneRect to{p.x, p.y, p.x + p.rect.right - p.rect.left, p.y + p.rect.bottom - p.rect.top};
      EXPECT_EQ(Blit(BI_gblit, InScript(to), InScript(p.rect), mode, 0), 1u);
      EXPECT_EQ(Pixels(copy), expected) << p.x << "," << p.y;
    }
  }
}

TEST_F(KernelTest, QuarterTurnBox) {
  int64_t width, height;
  // Angle 512 is a quarter turn, so the 100 x 50 box becomes 50 x 100.
  RotatedBoxSize(100, 50, 512, &width, &height);
  EXPECT_EQ(width, 50);
  EXPECT_EQ(height, 100);

  Plane &source = Make(kSource, 100, 50, 32);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) Put(source, x, y, 0xFF808080);
  // A single blue marker in the top-right corner shows where the turn puts that corner.
  Put(source, 99, 0, 0xFF0000FF);
  Plane &destination = Make(kDestination, 200, 200, 32);
  // The rectangle is centred on (100, 100); so is the box, (75, 50)-(125, 150).
  EXPECT_EQ(Blit(BI_gblit, InScript(PlaneRect{50, 75, 150, 125}), 0, {}, 512), 1u);
  // Starting with left and top at INT_MAX and right and bottom at INT_MIN lets the first drawn
  // pixel set all four edges.
  PlaneRect drawn{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (Get(destination, x, y) != 0) {
        drawn = {std::min(drawn.left, x), std::min(drawn.top, y), std::max(drawn.right, x + 1),
                 std::max(drawn.bottom, y + 1)};
      }
  // The box's top row maps to source column 100, just outside.
  EXPECT_EQ(drawn.left, 75);
  EXPECT_EQ(drawn.top, 51);
  EXPECT_EQ(drawn.right, 125);
  EXPECT_EQ(drawn.bottom, 150);
  // A quarter turn takes the source's top-right corner to the box's top-left.
  EXPECT_EQ(Get(destination, 75, 51), 0xFF0000FFu);
}

// Scaled and mirrored copies agree with the offset-table rule: column i of
// the destination reads source column i * source width / destination width,
// counted from the far end when mirrored.
TEST_F(KernelTest, StretchScalesAndMirrors) {
  Plane &source = Make(kSource, 3, 2, 8);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) Put(source, x, y, static_cast<uint32_t>(10 * y + x + 1));
  Plane &destination = Make(kDestination, 8, 4, 8);
  const PlaneRect from{0, 0, 3, 2};
  // left 7 past right 1 mirrors horizontally, giving 6 columns from 3. Column i reads source
  // column i × 3 / 6 from the far end: i = 0 and 1 read 3, i = 2 and 3 read 2. Four rows from two
  // repeat each source row twice. Columns 0 and 7 stay 0.
  EXPECT_EQ(StretchPlaneRect(&destination, {7, 0, 1, 4}, &source, from, nullptr, {}), 1);
  const uint32_t row0[8] = {0, 3, 3, 2, 2, 1, 1, 0}, row3[8] = {0, 13, 13, 12, 12, 11, 11, 0};
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(Get(destination, x, 0), row0[x]) << x;
    EXPECT_EQ(Get(destination, x, 1), row0[x]) << x;
    EXPECT_EQ(Get(destination, x, 3), row3[x]) << x;
  }
  // Both axes reversed on both rectangles: no mirroring at all.
  EXPECT_EQ(StretchPlaneRect(&destination, {3, 2, 0, 0}, &source, {3, 2, 0, 0}, nullptr, {}), 1);
  EXPECT_EQ(Get(destination, 0, 0), 1u);
  EXPECT_EQ(Get(destination, 2, 1), 13u);
}

// The direct loops give the general kernels' results: those of gblit at
// angle 0, which draws pixel by pixel, and of a stretch onto an equal
// rectangle, which goes through the offset tables.
TEST_F(KernelTest, DirectLoopsMatchGeneralKernels) {
  struct Path {
    int sourceBits, destinationBits;
    BlendMode mode;
    // Forces every destination alpha to 255 before drawing, covering compositing onto opaque
    // pixels.
    bool opaqueDestination;
  };
  const Path paths[] = {
      {8, 8, {}, false},
      {16, 16, {}, false},
      {24, 24, {}, false},
      {32, 32, {}, false},
      {24, 32, {}, false},
      {32, 24, {}, false},
      {32, 32, {.mode = 5, .alpha = 255}, false},
      {32, 32, {.mode = 5, .alpha = 77}, false},
      {32, 32, {.mode = 5, .alpha = 255}, true},
      {32, 32, {.mode = 5, .alpha = 200}, true},
      {32, 24, {.mode = 5, .alpha = 255}, false},
      {32, 24, {.mode = 5, .alpha = 77}, false},
  };
  for (const Path &p : paths) {
    SCOPED_TRACE(std::to_string(p.sourceBits) + " to " + std::to_string(p.destinationBits) + " mode " +
                 std::to_string(p.mode.mode) + " alpha " + std::to_string(p.mode.alpha) +
                 (p.opaqueDestination ? " onto opaque pixels" : ""));
    Plane &source = Make(kSource, 37, 9, p.sourceBits);
    FillRandom(source, 8);
    Plane &direct = Make(kDestination, 37, 9, p.destinationBits);
    Plane &general = Make(kOther, 37, 9, p.destinationBits);
    Plane &stretched = Make(kMask, 37, 9, p.destinationBits);
    // Seed 9 on all three planes gives the three paths identical starting pixels.
    for (Plane *plane : {&direct, &general, &stretched}) {
      FillRandom(*plane, 9);
      if (p.opaqueDestination)
        for (int32_t y = 0; y < plane->height; ++y)
          for (int32_t x = 0; x < plane->width; ++x) Put(*plane, x, y, Get(*plane, x, y) | 0xFF000000);
    }
    // Both rectangles are 34 x 7, so the stretch is one to one. to starts at (2, 0), the same
    // place the direct copy is given.
    const PlaneRect from{1, 2, 35, 9};
    const PlaneRect to{2, 0, 36, 7};
    EXPECT_EQ(CopyPlaneRect(&direct, 2, 0, &source, &from, nullptr, p.mode), 1);
    EXPECT_EQ(BlitPlaneRect(&general, &to, &source, &from, nullptr, p.mode, 0, BlitSampling::kNearest), 1);
    EXPECT_EQ(StretchPlaneRect(&stretched, to, &source, from, nullptr, p.mode), 1);
    EXPECT_EQ(Pixels(direct), Pixels(general));
    EXPECT_EQ(Pixels(stretched), Pixels(general));
  }
}

// Areas large enough to be split among threads give exactly the pixels of
// one thread, in every geometry and in a copy within one plane.
TEST_F(KernelTest, ThreadsChangeNoPixel) {
  // The left edge at -5 makes the blits clip as well as split.
  const PlaneRect to{-5, 3, 300, 190};
  struct Geometry {
    const char *what;
    std::function<int()> draw;
  } const geometries[] = {
      {"direct copy",
       [&] {
         return CopyPlaneRect(FindPlane(kDestination), 3, 1, FindPlane(kSource), nullptr, nullptr,
                              {.mode = 5, .alpha = 200});
       }},
      {"general copy",
       [&] {
         return CopyPlaneRect(FindPlane(kDestination), -2, 4, FindPlane(kSource), nullptr, nullptr,
                              {.mode = 6, .operation = 3, .alpha = 255, .strength = 128, .color = 0xFF8000});
       }},
      {"rotated blit",
       [&] {
         return BlitPlaneRect(FindPlane(kDestination), &to, FindPlane(kSource), nullptr, nullptr,
                              {.mode = 5, .alpha = 255}, 100, BlitSampling::kNearest);
       }},
      {"filtered blit",
       [&] {
         return BlitPlaneRect(FindPlane(kDestination), &to, FindPlane(kSource), nullptr, nullptr,
                              {.mode = 5, .alpha = 255}, 100, BlitSampling::kFiltered);
       }},
      {"copy within a plane",
       [&] { return CopyPlaneRect(FindPlane(kDestination), 7, 5, FindPlane(kDestination), nullptr, nullptr, {}); }},
  };
  for (const Geometry &g : geometries) {
    SCOPED_TRACE(g.what);
    std::vector<uint8_t> results[2];
    for (int32_t threads : {0, 1}) {
      // Runs 0 and 1 draw with multithreading off and on over planes recreated from the same
      // seeds.
      Screen.multiThreading = threads != 0;
      FillRandom(Make(kSource, 280, 180, 32), 21);
      FillRandom(Make(kDestination, 290, 190, 32), 22);
      ASSERT_EQ(g.draw(), 1);
      results[threads] = Pixels(*FindPlane(kDestination));
    }
    EXPECT_EQ(results[0], results[1]);
  }
  // The flag is left on for the tests that follow.
  Screen.multiThreading = true;
}

// Filtered drawing composites the filtered colour: the same as filtering
// with mode 0 onto a transparent plane and compositing that with gcopy.
TEST_F(KernelTest, FilteredCompositingMatchesCopyThenComposite) {
  for (int32_t destinationBits : {32, 24}) {
    for (int32_t angle : {0, 1024, 100}) {
      SCOPED_TRACE(std::to_string(destinationBits) + " bits, angle " + std::to_string(angle));
      FillRandom(Make(kSource, 13, 11, 32), 12);
      const PlaneRect to{-3, 2, 24, 19};
      // The new plane starts transparent; mode 0 filtering writes only the pixels it reaches.
      Plane &filtered = Make(kMask, 22, 20, 32);
      ASSERT_EQ(BlitPlaneRect(&filtered, &to, FindPlane(kSource), nullptr, nullptr, {}, angle, BlitSampling::kFiltered),
                1);
      Plane &expected = Make(kOther, 22, 20, destinationBits);
      Plane &actual = Make(kDestination, 22, 20, destinationBits);
      FillRandom(expected, 13);
      FillRandom(actual, 13);
      const BlendMode alpha{.mode = 5, .alpha = 230};
      // Pixels the filter did not reach stay transparent and so leave the destination alone.
      ASSERT_EQ(CopyPlaneRect(&expected, 0, 0, &filtered, nullptr, nullptr, alpha), 1);
      ASSERT_EQ(
          BlitPlaneRect(&actual, &to, FindPlane(kSource), nullptr, nullptr, alpha, angle, BlitSampling::kFiltered), 1);
      EXPECT_EQ(Pixels(actual), Pixels(expected));
    }
  }
}

// A clip changes which pixels are drawn, never what they get: sprites redraw
// pieces of themselves through small clips over what the whole draw left.
TEST_F(KernelTest, AClippedBlitDrawsWhatTheWholeOneDrawsThere) {
  FillRandom(Make(kSource, 18, 23, 32), 21);
  for (BlitSampling sampling : {BlitSampling::kNearest, BlitSampling::kFiltered}) {
    // The second rectangle reverses both axes, so mirrored sampling is also compared.
    for (const PlaneRect &to : {PlaneRect{1, 29, 34, 54}, PlaneRect{34, 50, 3, 27}}) {
      for (int32_t angle : {0, 100, 1800}) {
        SCOPED_TRACE("angle " + std::to_string(angle) + (sampling == BlitSampling::kFiltered ? ", filtered" : ""));
        // Both planes start as fresh 24-bit planes, so the only difference between them is the
        // clipping.
        Plane &whole = Make(kDestination, 60, 80, 24), &pieces = Make(kOther, 60, 80, 24);
        ASSERT_EQ(BlitPlaneRect(&whole, &to, FindPlane(kSource), nullptr, nullptr, {}, angle, sampling), 1);
        for (int32_t y = 10; y < 70; y += 3)
          for (int32_t x = 0; x < 45; x += 5) {
            pieces.clip = {x, y, x + 5, y + 3};
            // The result is not checked, since some clip tiles contain none of the drawn area.
            BlitPlaneRect(&pieces, &to, FindPlane(kSource), nullptr, nullptr, {}, angle, sampling);
          }
        // The 5 x 3 tiles cover x 0–45 and y 10–70, which includes both destination rectangles.
        pieces.clip = {0, 0, 60, 80};
        EXPECT_EQ(Pixels(pieces), Pixels(whole));
      }
    }
  }
}

// A copy within one plane reads the source as it was before the call.
TEST_F(KernelTest, OverlappingCopyWithinAPlane) {
  // Values 1 to 6 down one column; copying the plane one row down onto itself must give row y the
  // old value of row y - 1.
  Plane &plane = Make(kDestination, 1, 6, 8);
  for (int32_t y = 0; y < 6; ++y) Put(plane, 0, y, static_cast<uint32_t>(y + 1));
  // The key 0x01000099 compares indices and matches none of 1 to 6, so the keyed copy must move
  // every row just as mode 0 does.
  for (const BlendMode &mode : {BlendMode{}, BlendMode{.mode = 1, .key = 0x01000099}}) {
    for (int32_t y = 0; y < 6; ++y) Put(plane, 0, y, static_cast<uint32_t>(y + 1));
    EXPECT_EQ(CallBuiltin(BI_gcopy, {kDestination, 0, 1, kDestination, 0, InScript(mode)}), 1u);
    // Reading rows already overwritten would repeat 1 down the column instead of giving 1 to 5.
    for (int32_t y = 1; y < 6; ++y) EXPECT_EQ(Get(plane, 0, y), static_cast<uint32_t>(y)) << y;
  }
}

// The exact column spans of rotated rows, against testing every column.
TEST(SpanInsideTest, MatchesEveryColumn) {
  std::mt19937 random(10);
  for (int trial = 0; trial < 20000; ++trial) {
    // Steps may be negative or zero, and hi equal to lo gives an empty range, so both directions
    // and empty spans are tried.
    const int64_t step = static_cast<int64_t>(random() % 200001) - 100000;
    const int64_t lo = static_cast<int64_t>(random() % 2000001) - 1000000, hi = lo + random() % 500000;
    const __int128 u = static_cast<int64_t>(random() % 4000001) - 2000000;
    const int32_t count = static_cast<int32_t>(random() % 50);
    int32_t first, last;
    // first and last must bound exactly the columns i whose value u + i × step lies in [lo, hi).
    SpanInside(u, step, lo, hi, count, &first, &last);
    for (int32_t i = 0; i < count; ++i) {
      // The sum is taken in 128 bits so it cannot overflow while being checked.
      const __int128 value = u + static_cast<__int128>(i) * step;
      ASSERT_EQ(value >= lo && value < hi, i >= first && i < last)
          << "trial " << trial << " column " << i << " step " << step;
    }
  }
}

// Whatever the rectangles, positions and angles, nothing outside the planes
// is read or written: the source is uniform 0x11 inside guard bytes of 0xEE,
// so a read outside it shows as a larger byte in the destination.
TEST_F(KernelTest, WildGeometryStaysInsideThePlanes) {
  // Values at and next to the int32 limits push every coordinate sum toward overflow.
  const int32_t extremes[] = {INT_MIN, INT_MIN + 1, -70000, -5, -1, 0, 1, 3, 7, 70000, INT_MAX - 1, INT_MAX};
  std::mt19937 random(11);
  auto pick = [&] {
    // Half the picks are extremes; the rest fall in -10..19, near the small planes, so partial
    // overlaps also occur.
    return random() % 2 == 0 ? extremes[random() % std::size(extremes)] : static_cast<int32_t>(random() % 30) - 10;
  };
  // One rectangle in five is address 0, the whole plane.
  auto rect = [&] { return random() % 5 == 0 ? 0u : InScript(PlaneRect{pick(), pick(), pick(), pick()}); };
  for (int trial = 0; trial < 400; ++trial) {
    // Sizes cycle with the trial number so that the source, mask and destination sizes differ
    // between trials.
    GuardedPlane(kSource, 5 + trial % 4, 4 + trial % 3, 32, 0x11);
    GuardedPlane(kMask, 3 + trial % 5, 6, 8, 0x11);
    Plane &destination = GuardedPlane(kDestination, 9, 7, 32, 0x00);
    ASSERT_TRUE(AttachPlane(kSource, kMask));
    // Copy, alpha and soft threshold; with mask values of 0x11, the latter two read the mask.
    const BlendMode modes[] = {{}, {.mode = 5, .alpha = 255}, {.mode = 8, .alpha = 200, .strength = 30}};
    const BlendMode &mode = modes[trial % 3];
    // Two thirds of the angles lie in 0–2047; the rest are extremes or small values.
    const int32_t angle = random() % 3 == 0 ? pick() : static_cast<int32_t>(random() % 2048);
    switch (trial % 4) {
      case 0:
        Gcopy(pick(), pick(), rect(), mode);
        break;
      case 1:
        Blit(BI_gblit, rect(), rect(), mode, angle);
        break;
      case 2:
        Blit(BI_gblita, rect(), rect(), mode, angle);
        break;
      case 3: {
        const PlaneRect to{pick(), pick(), pick(), pick()}, from{pick(), pick(), pick(), pick()};
        StretchPlaneRect(&destination, to, FindPlane(kSource), from, FindPlane(kMask), mode);
        break;
      }
    }
    ExpectGuardIntact(destination);
    // Source and mask bytes are 0x11 and destination bytes start at 0, so any byte above 0x11 must
    // have come from a 0xEE guard byte.
    for (uint8_t byte : Pixels(destination)) ASSERT_LE(byte, 0x11) << "trial " << trial;
  }
}

// Small pictures of the geometry, compared bit for bit.
class KernelGoldenTest : public KernelTest {
 protected:
  // A 16 x 12 source: four coloured quadrants, an alpha ramp along the
  // bottom rows and a transparent notch, so turns, mirrors and faded edges show.
  void MakePicture() {
    Plane &source = Make(kSource, 16, 12, 32);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        // The lower half flips bits in the colour, so the four quadrants differ and turns and
        // mirrors show.
        uint32_t color = (x < 8 ? 0xE03020 : 0x20A0E0) ^ (y < 6 ? 0 : 0x606000);
        // The bottom two rows ramp alpha from 15 at x = 0 to 255 at x = 15.
        uint32_t alpha = y >= 10 ? static_cast<uint32_t>(x * 16 + 15) : 255;
        // Columns 6–8 of the top three rows are fully transparent.
        if (x >= 6 && x < 9 && y < 3) alpha = 0;
        Put(source, x, y, alpha << 24 | color);
      }
    Plane &destination = Make(kDestination, 32, 32, 32);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) Put(destination, x, y, ((x / 4 + y / 4) % 2 != 0 ? 0xFF404040 : 0xFFC0C0C0));
  }
};

TEST_F(KernelGoldenTest, BlitGeometry) {
  struct Picture {
    const char *name;
    BuiltinNumber number;
    PlaneRect to;
    BlendMode mode;
    int32_t angle;
  };
  const Picture pictures[] = {
      {"gblit_rotated", BI_gblit, {4, 6, 28, 24}, {.mode = 5, .alpha = 255}, 300},
      {"gblita_rotated", BI_gblita, {4, 6, 28, 24}, {.mode = 5, .alpha = 255}, 300},
      {"gblita_scaled", BI_gblita, {2, 4, 26, 22}, {}, 0},
      {"gblit_mirrored", BI_gblit, {30, 2, 6, 20}, {.mode = 5, .alpha = 255}, 0},
      {"gblita_mirrored_turned", BI_gblita, {2, 28, 26, 10}, {.mode = 5, .alpha = 255}, 1800},
  };
  for (const Picture &p : pictures) {
    SCOPED_TRACE(p.name);
    // Each picture starts from a fresh source and checkerboard, so one drawing never shows in the
    // next.
    MakePicture();
    EXPECT_EQ(Blit(p.number, InScript(p.to), 0, p.mode, p.angle), 1u);
    ExpectPlaneMatchesGolden(*FindPlane(kDestination), p.name);
  }
  MakePicture();
  // left 29 past right 3 mirrors horizontally, and the 16 x 12 source is stretched to 26 x 27.
  EXPECT_EQ(StretchPlaneRect(FindPlane(kDestination), {29, 3, 3, 30}, FindPlane(kSource), {0, 0, 16, 12}, nullptr,
                             {.mode = 5, .alpha = 255}),
            1);
  ExpectPlaneMatchesGolden(*FindPlane(kDestination), "stretch_mirrored");
}

}  // namespace
