// Planes, the slot table, palettes and colour conversions.
#include <gtest/gtest.h>

#include <array>

#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "script_memory_test.h"

namespace {

// Fixture over the shared plane slots, palettes and page selections; each test starts with no
// planes, reset palettes and page 0 both viewed and active, so results never depend on test order.
class PlaneTest : public ScriptMemoryTest {
 protected:
  // Blend tables and the plane builtins are prepared before any plane is created, because the
  // tests below call builtins and blend through these tables.
  void SetUp() override {
    BuildBlendTables();
    BindPlaneBuiltins();
    ReleaseAllPlanes();
    ResetPalettes();
    SetViewPage(0);
    SetActivePage(0);
  }
  // Planes are released before the base teardown so that no slot still holds a plane when the
  // script memory is torn down.
  void TearDown() override {
    ReleaseAllPlanes();
    ScriptMemoryTest::TearDown();
  }
  // Returns whatever the slot lookup yields rather than the creation result, so a test sees the
  // plane exactly as the slot table holds it.
  static Plane *Make(int32_t slot, int32_t width, int32_t height, int32_t bits) {
    PlacePlane(slot, CreatePlane(width, height, bits));
    return FindPlane(slot);
  }
  // Lays the words out back to back, 4 bytes apart: three words fill a 12-byte block at block,
  // block + 4 and block + 8.
  uint32_t Words(std::initializer_list<uint32_t> words) {
    uint32_t block = Filled(static_cast<uint32_t>(4 * words.size()));
    uint32_t at = block;
    for (uint32_t w : words) ArenaStore(at, w), at += 4;
    return block;
  }
  // The value starts at 0, so the result is 0 whenever the load leaves it unwritten.
  static uint32_t Word(uint32_t address) {
    uint32_t value = 0;
    ArenaLoad(address, &value);
    return value;
  }
};

// Pitch is the row size in bytes rounded up to a multiple of 4: width 5 at 24 bits is 15 bytes,
// giving 16; width 9 at 1 bit is 2 bytes, giving 4; width 9 at 4 bits is 5 bytes, giving 8.
TEST_F(PlaneTest, CreatedPlanesHaveTheirHeaderPitchAndDefaultColours) {
  struct Case {
    int32_t width, bits, pitch, colors;
  } cases[] = {{3, 8, 4, 256}, {5, 24, 16, 0}, {3, 16, 8, 0}, {7, 32, 28, 0}, {9, 1, 4, 2}, {9, 4, 8, 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    Plane *plane = Make(5, c.width, 2, c.bits);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->pitch, c.pitch);
    int32_t header[10];
    std::memcpy(header, plane->Header(), sizeof header);
    // The image-size field is height times pitch, here 2 × pitch; bit count shares a word with the
    // constant 1 in its high half; the colour count appears twice and is 0 for 16, 24 and 32 bits.
    const std::array<int32_t, 10> expected = {40, c.width, 2, 1 | c.bits << 16, 0, 2 * c.pitch, 0, 0, c.colors, c.colors};
    EXPECT_EQ(std::to_array(header), expected);
    EXPECT_EQ(plane->clip.right, c.width);
    EXPECT_EQ(plane->clip.bottom, 2);
  }
  const auto *table = reinterpret_cast<const ColorEntry *>(Make(6, 1, 1, 8)->ColorTable());
  // Entry 0xB6 = red 5, green 5, blue 2 of the 3-3-2 palette.
  EXPECT_EQ(table[0xB6].red, 5 * 255 / 7);
  EXPECT_EQ(table[0xB6].green, 5 * 255 / 7);
  // Blue has only 4 levels in a 3-3-2 palette, so level 2 becomes 2 × 255 / 3 = 170.
  EXPECT_EQ(table[0xB6].blue, 170);
  EXPECT_EQ(table[255].red, 255);
  // The 1-bit palette is black at entry 0 and full intensity at entry 1.
  const auto *mono = reinterpret_cast<const ColorEntry *>(Make(7, 1, 1, 1)->ColorTable());
  EXPECT_EQ(mono[1].green, 255);
  EXPECT_EQ(mono[0].green, 0);
}

// Width 4 at 24 bits gives pitch 12; with height 3 the top row y = 2 is stored first at offset 0,
// and (1, 0) lies two rows on plus 3 bytes for one 24-bit pixel.
TEST_F(PlaneTest, RowsAreStoredBottomUpAndOutsidePointsHaveNoAddress) {
  Plane *plane = Make(3, 4, 3, 24);
  EXPECT_EQ(plane->PixelAddress(0, 2), ArenaBase + plane->bits);
  EXPECT_EQ(plane->PixelAddress(1, 0), ArenaBase + plane->bits + 2 * plane->pitch + 3);
  // x equal to the width, y equal to the height, and negative coordinates all fall outside the
  // plane.
  for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}}) EXPECT_EQ(plane->PixelAddress(x, y), nullptr);
}

// Here the first argument is an arena address, so galloc picks a slot itself and writes it there:
// 1023 and 1022 are taken, so it chooses 1021.
TEST_F(PlaneTest, SlotArgumentsNameASlotOrReceiveTheHighestFreeOne) {
  Make(1023, 1, 1, 8);
  Make(1022, 1, 1, 8);
  const uint32_t out = Filled(4);
  ASSERT_EQ(CallBuiltin(BI_galloc, {out, 2, 2, 32}), 1u);
  EXPECT_EQ(Word(out), 1021u);
  EXPECT_EQ(FindPlane(1021)->bitCount, 32);
  // A named slot replaces its plane.
  ASSERT_EQ(CallBuiltin(BI_galloc, {1022, 3, 3, 16}), 1u);
  EXPECT_EQ(FindPlane(1022)->bitCount, 16);
  // Filling every empty slot leaves galloc no free slot for the next call.
  for (int32_t i = 0; i < kPlaneSlots; ++i)
    if (FindPlane(i) == nullptr) Make(i, 1, 1, 8);
  // On failure the out word is set to 0xFFFFFFFF and the builtin returns 0.
  EXPECT_EQ(CallBuiltin(BI_galloc, {out, 2, 2, 32}), 0u);
  EXPECT_EQ(Word(out), 0xFFFFFFFFu);
  // Creation failures leave the slot empty.
  for (auto [w, h] : {std::pair{0, 1}, {1, -1}, {1 << 20, 1 << 20}}) {
    EXPECT_EQ(CallBuiltin(BI_galloc, {9, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8}), 0u);
    EXPECT_EQ(FindPlane(9), nullptr);
  }
}

TEST_F(PlaneTest, PagesSurviveFreeingButLoseTheirAttachments) {
  Make(0, 4, 4, 24);
  Make(2, 4, 4, 24);
  Make(3, 4, 4, 8);
  SetActivePage(2);
  ASSERT_EQ(CallBuiltin(BI_gattach, {0, 3}), 1u);
  ASSERT_EQ(CallBuiltin(BI_gattach, {3, 2}), 1u);
  EXPECT_EQ(FindMaskPlane(0), FindPlane(3));
  // Slot 0 is the view page, so gfree reports success yet keeps the plane; only its mask
  // attachment is dropped.
  EXPECT_EQ(CallBuiltin(BI_gfree, {0}), 1u);
  EXPECT_NE(FindPlane(0), nullptr);
  EXPECT_EQ(FindMaskPlane(0), nullptr);
  // The attachment names the slot: a new plane there is the new mask.
  ASSERT_EQ(CallBuiltin(BI_gattach, {0, 3}), 1u);
  Plane *second = Make(3, 2, 2, 8);
  EXPECT_EQ(FindMaskPlane(0), second);
  // ginit frees slot 3 and clears every attachment, but slots 0 and 2, the view and active pages,
  // keep their planes.
  EXPECT_EQ(CallBuiltin(BI_ginit, {}), 1u);
  EXPECT_NE(FindPlane(0), nullptr);
  EXPECT_NE(FindPlane(2), nullptr);
  EXPECT_EQ(FindPlane(3), nullptr);
  EXPECT_EQ(FindMaskPlane(0), nullptr);
  // 1024 is past slot 1023, the highest used above, and each of these builtins refuses it.
  EXPECT_EQ(CallBuiltin(BI_gfree, {1024}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gattach, {1, 1024}), 0u);
  EXPECT_EQ(CallBuiltin(BI_gdetach, {1024}), 0u);
}

// The record holds width, height, bit count, the arena offset of row 0, the offset step from row 0
// to row 1, and the arena offset of the colour table.
TEST_F(PlaneTest, InfoDescribesThePlaneForScripts) {
  Plane *plane = Make(4, 5, 3, 8);
  const uint32_t record = Filled(24);
  ASSERT_EQ(CallBuiltin(BI_ginfo, {4, record}), 1u);
  int32_t info[6];
  ASSERT_TRUE(ArenaLoad(record, &info));
  EXPECT_EQ(info[0], 5);
  EXPECT_EQ(info[1], 3);
  EXPECT_EQ(info[2], 8);
  EXPECT_EQ(ArenaBase + static_cast<uint32_t>(info[3]), plane->Row(0));
  EXPECT_EQ(ArenaBase + static_cast<uint32_t>(info[3] + info[4]), plane->Row(1));
  EXPECT_EQ(ArenaBase + static_cast<uint32_t>(info[5]), plane->ColorTable());
  // An empty slot still returns 1 but zeroes all six fields.
  ASSERT_EQ(CallBuiltin(BI_ginfo, {77, record}), 1u);
  ASSERT_TRUE(ArenaLoad(record, &info));
  EXPECT_EQ(std::to_array(info), (std::array<int32_t, 6>{}));
  // A record address of 0 is accepted with nothing written.
  EXPECT_EQ(CallBuiltin(BI_ginfo, {4, 0}), 1u);
}

// 16-bit pixels are 5-5-5: channel value v becomes v << 3 | v >> 2, so 31 gives 0xFF and 1 gives
// 0x08 (little-endian 0x7FFF and 0x0421).
TEST_F(PlaneTest, GetPixelReadsEveryDepth) {
  Plane *p16 = Make(1, 2, 1, 16);
  const uint8_t pixels16[] = {0xFF, 0x7F, 0x21, 0x04};
  std::memcpy(p16->Row(0), pixels16, 4);
  EXPECT_EQ(CallBuiltin(BI_getpixel, {1, 0, 0}), 0x00FFFFFFu);
  EXPECT_EQ(CallBuiltin(BI_getpixel, {1, 1, 0}), 0x00080808u);
  Plane *p32 = Make(2, 1, 1, 32);
  const uint8_t bgra[] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(p32->Row(0), bgra, 4);
  // 32-bit pixels are stored as blue, green, red, alpha; the alpha byte is dropped from the
  // result.
  EXPECT_EQ(CallBuiltin(BI_getpixel, {2, 0, 0}), 0x00332211u);
  Plane *p8 = Make(3, 1, 1, 8);
  *p8->Row(0) = 0xE0;  // red 7 of the 3-3-2 palette
  EXPECT_EQ(CallBuiltin(BI_getpixel, {3, 0, 0}), 0x00FF0000u);
  Plane *p1 = Make(4, 9, 1, 1);
  // 1-bit rows put their leftmost pixel in the top bit of each byte, so x = 8 is bit 7 of byte 1
  // and x = 7 lies in byte 0, which is zero.
  p1->Row(0)[1] = 0x80;  // x = 8
  EXPECT_EQ(CallBuiltin(BI_getpixel, {4, 8, 0}), 0x00FFFFFFu);
  EXPECT_EQ(CallBuiltin(BI_getpixel, {4, 7, 0}), 0u);
  Plane *p4 = Make(5, 2, 1, 4);
  // In 4-bit rows the low nibble holds the odd x and the high nibble the even x.
  p4->Row(0)[0] = 0x0C;  // x = 1 is colour 12
  const ColorEntry twelve = reinterpret_cast<const ColorEntry *>(p4->ColorTable())[12];
  EXPECT_EQ(CallBuiltin(BI_getpixel, {5, 1, 0}), uint32_t{twelve.red} << 16 | uint32_t{twelve.green} << 8 | twelve.blue);
  // x = 1 on a width-1 plane, x = -1 passed as 0xFFFFFFFF, and empty slot 9 all read as 0.
  EXPECT_EQ(CallBuiltin(BI_getpixel, {2, 1, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_getpixel, {2, 0xFFFFFFFF, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_getpixel, {9, 0, 0}), 0u);
}

// Results pack value in the low byte, saturation in the next byte and hue in the high half; grey
// has zero saturation, so converting it back ignores the hue bits.
TEST_F(PlaneTest, HsvConversions) {
  struct Case {
    uint32_t rgb, hsv;
  } toHsv[] = {{0x00FF0000, 0x0000FFFF}, {0x0000FF00, 682u << 16 | 0xFFFF}, {0x000000FF, 1365u << 16 | 0xFFFF},
               {0x00808080, 0x80},       {0, 0},                           {0x00FF00FF, 1708u << 16 | 0xFFFF}};
  for (const Case &c : toHsv) EXPECT_EQ(CallBuiltin(BI_rgbtohsv, {c.rgb}), c.hsv) << std::hex << c.rgb;
  struct Back {
    uint32_t hsv, rgb;
  } toRgb[] = {{0x0000FFFF, 0x00FF0000}, {0x07FF0080, 0x00808080}, {682u << 16 | 0xFFFF, 0x0000FF00},
               {1024u << 16 | 0x80C0, 0x005FC0C0}};
  for (const Back &c : toRgb) EXPECT_EQ(CallBuiltin(BI_hsvtorgb, {c.hsv}), c.rgb) << std::hex << c.hsv;
}

TEST_F(PlaneTest, PaletteCopiesAreClippedToThePaletteSize) {
  const uint32_t buffer = Filled(64, 0xAB);
  // Slot 0xFFFFFFFF reads the script palette; from entry 250 only 6 of the 10 requested entries
  // exist, and the seventh word, buffer + 24, keeps its 0xAB fill.
  EXPECT_EQ(CallBuiltin(BI_ggetpal, {0xFFFFFFFF, 250, 10, buffer}), 6u);
  EXPECT_EQ(Word(buffer), ScriptPalette[250]);
  EXPECT_EQ(Word(buffer + 24), 0xABABABABu);
  Make(1, 2, 2, 1);
  Make(2, 2, 2, 24);
  const uint32_t colors = Words({0x00102030, 0x00405060, 0x00708090});
  // Slot 1 is 1-bit, with 2 entries, so of the 3 colours starting at entry 1 only the first fits;
  // entry 0 and the black pixel it colours stay unchanged.
  EXPECT_EQ(CallBuiltin(BI_gsetpal, {1, 1, 3, colors}), 1u);
  EXPECT_EQ(CallBuiltin(BI_getpixel, {1, 0, 0}), 0u);
  EXPECT_EQ(reinterpret_cast<const ColorEntry *>(FindPlane(1)->ColorTable())[1].red, 0x10);
  // Copying 5 entries to script entry 254 is cut to 2: the plane holds only 2 and the palette ends
  // at 255, so entry 255 receives the plane's entry 1.
  EXPECT_EQ(CallBuiltin(BI_pal_load, {1, 254, 0, 5}), 2u);
  EXPECT_EQ(ScriptPalette[255], 0x00102030u);
  // Refused cases: a 24-bit plane without a palette, start 2 or 256 past the palette, count 0,
  // empty slot 9, and slot 1024.
  for (auto args : {std::array<uint32_t, 4>{2, 0, 1, buffer}, {1, 2, 1, buffer}, {1, 256, 1, buffer},
                    {1, 0, 0, buffer}, {9, 0, 1, buffer}, {1024, 0, 1, buffer}}) {
    EXPECT_EQ(CallBuiltin(BI_ggetpal, {args[0], args[1], args[2], args[3]}), 0u);
    EXPECT_EQ(CallBuiltin(BI_pal_load, {args[0], 0, args[1], args[2]}), 0u);
  }
  // pal_sets also clips to the end of the palette but returns 1 rather than the count copied.
  EXPECT_EQ(CallBuiltin(BI_pal_sets, {254, 5, colors}), 1u);
  EXPECT_EQ(ScriptPalette[255], 0x00405060u);
  EXPECT_EQ(CallBuiltin(BI_pal_sets, {256, 1, colors}), 0u);
  EXPECT_EQ(CallBuiltin(BI_pal_gets, {0, 0, colors}), 0u);
  EXPECT_EQ(CallBuiltin(BI_pal_set, {256, 1}), 0u);
  EXPECT_EQ(CallBuiltin(BI_pal_get, {256}), 0u);
}

TEST_F(PlaneTest, PublishingTheScriptPaletteChangesColourConversions) {
  ASSERT_EQ(CallBuiltin(BI_pal_set, {7, 0x00123456}), 1u);
  // pal_set edits only the script palette; conversions keep using the logical palette until
  // pal_change publishes it.
  EXPECT_NE(ColorToRgb(kPaletteIndexFlag | 7), 0x00123456u);
  ASSERT_EQ(CallBuiltin(BI_pal_change, {}), 1u);
  EXPECT_EQ(ColorToRgb(kPaletteIndexFlag | 7), 0x00123456u);
  EXPECT_EQ(LogicalPalette[7].red, 0x12);
  EXPECT_EQ(ColorToRgb(0xFE123456), 0x00123456u);  // only bit 24 means an index
  EXPECT_EQ(ColorToIndex(kPaletteIndexFlag | 200), 200);
  // A plain RGB value maps to the nearest logical entry, and entry 7 now holds it exactly.
  EXPECT_EQ(ColorToIndex(0x00123456), 7);
}

TEST_F(PlaneTest, NearestEntryWeighsGreenMostAndKeepsTheLowerIndexOnTies) {
  ColorEntry entries[256] = {};
  for (ColorEntry &e : entries) e = {255, 255, 255, 0};
  entries[3] = {0, 0, 40, 0};   // red off by 40
  entries[4] = {0, 40, 0, 0};   // green off by 40
  entries[5] = {40, 0, 0, 0};   // blue off by 40
  // Each candidate misses black by 40 in one channel; blue weighs least, so entry 5 is nearest.
  EXPECT_EQ(NearestEntry(entries, 0), 5);
  entries[6] = {40, 0, 0, 0};
  // An equal-distance entry at a higher index does not displace the lower one.
  EXPECT_EQ(NearestEntry(entries, 0), 5);
  // Channels are cut to 6 bits first: 3 and 0 are the same.
  entries[2] = {3, 3, 3, 0};
  EXPECT_EQ(NearestEntry(entries, 0), 2);
}

TEST_F(PlaneTest, InverseColorMapFloodsFromEveryEntry) {
  ColorEntry black[256] = {};
  const uint32_t palette = Filled(1024, 0);
  std::memcpy(ArenaSpan(palette, 1024), black, 1024);
  ASSERT_EQ(CallBuiltin(BI_pal_map, {palette}), 1u);
  // With every entry black, entry 0 is skipped and entry 1, the lowest of the equals, fills every
  // cell.
  for (int cell = 0; cell < kColorMapSize; ++cell) ASSERT_EQ(InverseColorMap[cell], 1) << cell;
  // A palette address of 0 is refused.
  EXPECT_EQ(CallBuiltin(BI_pal_map, {0}), 0u);

  // The 3-3-2 palette: every cell takes an entry that is nearest to its corner
  // among the entries 1..255 (the flood can settle ties either way).
  ColorEntry entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = ThreeThreeTwoEntry(i);
  BuildInverseColorMap(entries);
  // Cells pack 5-bit red, green and blue from the high bits down; doubling a cell coordinate puts
  // it on the same 6-bit scale as the shifted entry channels, and the weights are squared.
  auto distance = [](const ColorEntry &e, int cell) {
    const int dr = (e.red >> 2) - (cell >> 10) * 2, dg = (e.green >> 2) - ((cell >> 5) & 31) * 2,
              db = (e.blue >> 2) - (cell & 31) * 2;
    return 59 * 59 * dg * dg + 30 * 30 * dr * dr + 11 * 11 * db * db;
  };
  // Counts cells whose chosen entry is farther than the best entry among 1..255.
  int far = 0;
  for (int cell = 0; cell < kColorMapSize; ++cell) {
    int best = INT32_MAX;
    for (int i = 1; i < 256; ++i) best = std::min(best, distance(entries[i], cell));
    ASSERT_NE(InverseColorMap[cell], 0);
    if (distance(entries[InverseColorMap[cell]], cell) != best) ++far;
  }
  // A flood can stop at a cell that a farther entry reached first only where
  // no nearer neighbour exists; on this regular palette it never does.
  EXPECT_EQ(far, 0);
  // Entry 0 is never placed: black maps to the nearest other entry.
  EXPECT_NE(InverseColorMap[0], 0);
}

}  // namespace

namespace {

// A full-opacity source covers whatever lies below, and over an opaque pixel
// the weight is the opacity itself; rounding must not break either.
TEST(BlendTablesTest, OverWeightIsExactAtItsEnds) {
  BuildBlendTables();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(OverWeight[255][i], 255) << i;
    EXPECT_EQ(OverWeight[i][255], i) << i;
    // Over a fully transparent pixel any source takes the whole weight, since nothing below shows.
    EXPECT_EQ(OverWeight[i][0], 255) << i;
  }
  // x = 1: 1 / (2 - 128/255) * 255 = 170.2
  EXPECT_EQ(OverWeight[128][128], 170);
  // A fully transparent source gets no weight, even over a partly opaque pixel.
  EXPECT_EQ(OverWeight[0][7], 0);
}

}  // namespace
