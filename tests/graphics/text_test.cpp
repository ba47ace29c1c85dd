// Text in planes: Japanese and Latin, plain and smooth, turned, bold and
// italic, on 8- and 32-bit planes, against goldens checked by eye; the
// coverage rules of smooth text; the slots' records, widths and kerning;
// each thread's current slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "golden_image.h"
#include "guarded_plane.h"
#include "graphics/blend_tables.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "platform/text.h"
#include "script_memory_test.h"
#include "vm/dispatch.h"
#include "vm/threads.h"

namespace {

constexpr int32_t kPage = 5;

class TextTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    BuildBlendTables();
    BindGraphicsBuiltins();
    ReleaseAllPlanes();
    ResetPalettes();
    ResetFonts();
    if (GameFontFamilies().empty()) GTEST_SKIP() << "no Japanese font installed (scripts/install-deps.sh installs them)";
  }
  void TearDown() override {
    ReleaseFonts();
    ReleaseAllPlanes();
    CurrentContext = nullptr;
    ScriptMemoryTest::TearDown();
  }

  static Plane &Make(int32_t slot, int32_t width, int32_t height, int32_t bits) {
    PlacePlane(slot, CreatePlane(width, height, bits));
    return *FindPlane(slot);
  }
  // font_set of slot with the face (UTF-8 here), height, rotation, style.
  uint32_t SetFont(int slot, const char *face, int32_t height, int32_t rotation, int32_t style, int32_t weight = 0) {
    FontSpec record{};
    std::strncpy(record.face, Cp932(face), sizeof record.face - 1);
    record.height = height;
    record.rotation = rotation;
    record.style = style;
    record.weight = weight;
    const uint32_t address = Keep(ArenaAlloc(sizeof record, false));
    ArenaStore(address, record);
    return CallBuiltin(BI_font_set, {static_cast<uint32_t>(slot), address});
  }
  uint32_t Text(int32_t plane, int32_t x, int32_t y, uint32_t color, const char *utf8) {
    return CallBuiltin(BI_gtext, {static_cast<uint32_t>(plane), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                  color, Str(Cp932(utf8))});
  }
  static uint32_t Pixel(const Plane &plane, int32_t x, int32_t y) {
    uint32_t raw = 0;
    std::memcpy(&raw, plane.Row(y) + x * plane.BytesPerPixel(), static_cast<size_t>(plane.BytesPerPixel()));
    return raw;
  }
  // Palette entries 1 (dark blue) and 2 (light yellow) for the colour words.
  static void SetColors() {
    ActivePalette[1] = {0x60, 0x20, 0x10, 0};
    ActivePalette[2] = {0xC0, 0xF0, 0xF8, 0};
  }
};

TEST_F(TextTest, JapaneseAndLatinInBothWays) {
  SetColors();
  struct Picture {
    const char *name;
    int bits;
    const char *face;
    int32_t height, rotation, style, weight;
    int32_t x, y;
    const char *text;
  } const pictures[] = {
      {"text_plain_gothic_32", 32, "ＭＳ ゴシック", -16, 0, 0, 0, 2, 2, "日本語とLatin 123"},
      {"text_smooth_gothic_32", 32, "ＭＳ Ｐゴシック", -20, 0, kStyleSmooth, 0, 2, 2, "あいうえお ABC xyz"},
      {"text_smooth_mincho_8", 8, "ＭＳ 明朝", -20, 0, kStyleSmooth, 0, 2, 2, "吾輩は猫である Wg"},
      {"text_smooth_turned_32", 32, "Meiryo", -18, 900, kStyleSmooth, 0, 4, 4, "縦の文字 Up"},
      {"text_plain_bold_italic_32", 32, "MS PGothic", -18, 0, kStyleBold | kStyleItalic | kStyleUnderline, 0, 2, 2,
       "Bold 太字 italic"},
  };
  for (const Picture &p : pictures) {
    SCOPED_TRACE(p.name);
    Plane &page = Make(kPage, 200, p.rotation == 0 ? 28 : 200, p.bits);
    if (p.bits == 32) CallBuiltin(BI_gclear, {kPage, 0, 0xFF203040});
    ASSERT_EQ(SetFont(0, p.face, p.height, p.rotation, p.style, p.weight), 1u);
    EXPECT_EQ(Text(kPage, p.x, p.y, 2 | 1 << 8, p.text), 1u);
    // An 8-bit plane holds coverage: shown through a grey ramp, it is the
    // smooth text in white on black.
    if (p.bits == 8)
      for (int i = 0; i < 256; i++) std::memset(page.ColorTable() + 4 * i, i, 3);
    ExpectPlaneMatchesGolden(page, p.name);
  }
}

// A block the glyph covers whole has coverage 255 and gets the pure
// colour; an 8-bit plane keeps the coverage values; the background of the
// colour word paints the text's box first.
TEST_F(TextTest, SmoothCoverage) {
  SetColors();
  ASSERT_EQ(SetFont(0, "ＭＳ ゴシック", -40, 0, kStyleSmooth), 1u);
  Plane &colour = Make(kPage, 60, 50, 32);
  CallBuiltin(BI_gclear, {kPage, 0, 0xFF000000});
  ASSERT_EQ(Text(kPage, 0, 0, 2, "■"), 1u);
  Plane &mask = Make(kPage + 1, 60, 50, 8);
  CallBuiltin(BI_gclear, {kPage + 1, 0, 9});
  ASSERT_EQ(Text(kPage + 1, 0, 0, 2 | 1 << 30 | 7 << 8, "■"), 1u);
  // The middle of the square is inside every block.
  EXPECT_EQ(Pixel(colour, 20, 20) & 0xFFFFFF, 0xF8F0C0u);
  EXPECT_EQ(Pixel(mask, 20, 20), 255u);
  int partial = 0, zero = 0;
  for (int32_t y = 0; y < 45; y++)
    for (int32_t x = 0; x < 45; x++) {
      const uint32_t v = Pixel(mask, x, y);
      partial += v != 0 && v != 255;
      zero += v == 0;
    }
  EXPECT_GT(partial, 0) << "the square's edges fall inside blocks";
  EXPECT_GT(zero, 0) << "coverage 0 is written, not the background index";
  EXPECT_EQ(Pixel(mask, 59, 49), 9u) << "outside the text's box nothing changes";
}

TEST_F(TextTest, TextOutsideTheClipAndPartlyLeftOfThePlane) {
  SetColors();
  Plane &page = Make(kPage, 80, 30, 32);
  ASSERT_EQ(SetFont(0, "Meiryo", -20, 0, kStyleSmooth), 1u);
  EXPECT_EQ(Text(kPage, 100, 0, 2, "abc"), 0u);
  EXPECT_EQ(Text(kPage, 0, -40, 2, "abc"), 0u);
  EXPECT_EQ(Text(kPage, -15, 2, 2, "WWWW"), 1u);
  int lit = 0;
  for (int32_t y = 0; y < 30; y++)
    for (int32_t x = 0; x < 80; x++) lit += Pixel(page, x, y) != 0;
  EXPECT_GT(lit, 0);
  EXPECT_EQ(Text(99, 0, 0, 2, "abc"), 0u);
  EXPECT_EQ(CallBuiltin(BI_gtext, {kPage, 0, 0, 2, 0}), 0u);
}

// Records a script filled wild: huge or zero heights, a face without its
// terminator, long text, planes of one and four bits.
TEST_F(TextTest, WildRequestsDrawWithinThePlane) {
  const uint32_t block = Keep(ArenaAlloc(GuardedBlockSize(64, 48, 32, 4), false));
  std::memset(ArenaSpan(block, GuardedBlockSize(64, 48, 32, 4)), kGuardFill, GuardedBlockSize(64, 48, 32, 4));
  const Plane &page = PlaceGuardedPlane(kPage, block, 64, 48, 32, 0, 4);
  Make(kPage + 1, 64, 48, 1);
  const std::string longText(20000, 'W');
  FontSpec record{};
  std::memset(record.face, 'A', sizeof record.face);
  for (int32_t height : {INT32_MIN, -1, 0, 1, 5000, INT32_MAX}) {
    for (int32_t style : {0, kStyleSmooth | kStyleItalic}) {
      SCOPED_TRACE(std::to_string(height) + " " + std::to_string(style));
      record.height = height;
      record.style = style;
      record.rotation = height == 5000 ? 450 : 0;
      const uint32_t address = Keep(ArenaAlloc(sizeof record, false));
      ArenaStore(address, record);
      ASSERT_EQ(CallBuiltin(BI_font_set, {0, address}), 1u);
      Text(kPage, -3, -2, 2 | 1u << 30 | 1u << 31, longText.c_str());
      Text(kPage + 1, 0, 0, 2, "abc");
      ExpectGuardIntact(page);
    }
  }
}

TEST_F(TextTest, RecordsWidthsAndKerning) {
  const uint32_t record = Keep(ArenaAlloc(48, true));
  EXPECT_EQ(CallBuiltin(BI_font_get, {3, record}), 1u);
  FontSpec read;
  ArenaLoad(record, &read);
  EXPECT_STREQ(read.face, "Meiryo");
  EXPECT_EQ(read.height, 16);
  EXPECT_EQ(CallBuiltin(BI_font_get, {32, record}), 0u);
  EXPECT_EQ(CallBuiltin(BI_font_set, {3, 0}), 0u);

  // The same record again does not make the font anew.
  ASSERT_EQ(SetFont(3, "MS Gothic", -32, 0, 0), 1u);
  const GameFont *made = ReadyFont(3)->font.get();
  ASSERT_EQ(SetFont(3, "MS Gothic", -32, 0, 0), 1u);
  EXPECT_EQ(ReadyFont(3)->font.get(), made);

  const uint32_t abc = Keep(ArenaAlloc(12, true));
  EXPECT_EQ(CallBuiltin(BI_font_abc, {3, 200, abc}), 0u);
  EXPECT_EQ(CallBuiltin(BI_font_abc, {32, 'A', abc}), 0u);
  ASSERT_EQ(CallBuiltin(BI_font_abc, {3, 'M', abc}), 1u);
  float widths[3];
  ArenaLoad(abc, &widths);
  AbcWidth expected;
  ASSERT_TRUE(ReadyFont(3)->font->AbcWidths('M', 'M', &expected));
  // A fixed-pitch face: each character half an em wide, in units of 32 px.
  EXPECT_NEAR(widths[0] + widths[1] + widths[2], 0.5f, 0.04f);
  EXPECT_FLOAT_EQ(widths[1], expected.b / 32);
  EXPECT_EQ(CallBuiltin(BI_font_kern, {3, 0x4000, abc}), 0u);
}

// font_use chooses for the calling thread only, and a new thread in the
// same slot starts from font 0.
TEST_F(TextTest, EachThreadHasItsOwnSlot) {
  VmContext first{}, second{};
  first.threadNumber = 4;
  second.threadNumber = 9;
  CurrentContext = &first;
  CallBuiltin(BI_font_use, {0x107});  // the low byte
  EXPECT_EQ(CurrentFontSlot(), 7);
  CurrentContext = &second;
  EXPECT_EQ(CurrentFontSlot(), 0);
  CallBuiltin(BI_font_use, {3});
  CurrentContext = &first;
  EXPECT_EQ(CurrentFontSlot(), 7);
  ScriptThreads[4].generation++;
  EXPECT_EQ(CurrentFontSlot(), 0);
}

}  // namespace
