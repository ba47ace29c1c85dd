// Game fonts: Windows face names onto the IPA families, LOGFONT heights,
// widths and kerning against FreeType's own reading of the same face, and
// one-bit drawing (turned, bold, leaned, barred, clipped) into a target whose
// surroundings must stay clear.
#include "platform/game_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/game_font_faces.h"
#include "platform/text.h"
#include "temp_folder.h"

namespace {

// A face without Japanese, used by the kerning test and by a lookup case; the kerning test skips
// when the file is absent.
constexpr const char *kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// True only if all four IPA families appear in GameFontFamilies, compared as the Cp932 forms of
// their Japanese names, the form that list holds.
bool IpaInstalled() {
  std::vector<std::string> families = GameFontFamilies();
  for (const char *name : {"IPAゴシック", "IPA Pゴシック", "IPA明朝", "IPA P明朝"}) {
    if (std::find(families.begin(), families.end(), Cp932(name)) == families.end()) return false;
  }
  return true;
}

// A macro, so that GTEST_SKIP returns from the test body itself.
#define REQUIRE_IPA() \
  if (!IpaInstalled()) GTEST_SKIP() << "the IPA Gothic and Mincho fonts are not installed"

// Converts the face name with Cp932 and sets the height and rotation, leaving every other request
// field at its default.
GameFontRequest Request(const char *utf8Face, int32_t height, int32_t rotation = 0) {
  GameFontRequest request;
  request.face = Cp932(utf8Face);
  request.height = height;
  request.rotation = rotation;
  return request;
}

struct Box {
  // The box starts inverted, so the first pixel's min and max set all four sides.
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;  // right, bottom exclusive
  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
};

// A one-bit target inside a larger buffer: a guard row above and below and
// spare bytes right of each row, which drawing must leave clear.
class Canvas {
 public:
  // Each row holds width bits rounded up to bytes plus two spare bytes (width 13 gives 2 + 2 = 4),
  // with one guard row above and one below; negative sizes allocate as zero.
  Canvas(int32_t width, int32_t height)
      : width_(width),
        height_(height),
        pitch_((std::max(width, 0) + 7) / 8 + 2),
        bytes_(static_cast<size_t>(pitch_) * (std::max(height, 0) + 2)) {}

  // The target starts after the top guard row and carries the real width and height, so drawing is
  // bounded to the inside.
  BitTarget Target() { return {bytes_.data() + pitch_, pitch_, width_, height_}; }
  int32_t Width() const { return width_; }

  // The +1 skips the top guard row, so y runs from -1 to height; bits go most significant first,
  // so x 0 is the first byte's 0x80.
  bool At(int64_t x, int64_t y) const { return bytes_[(y + 1) * pitch_ + x / 8] & (0x80 >> (x % 8)); }

  int64_t Count() const {
    int64_t count = 0;
    for (int64_t y = 0; y < height_; ++y) count += RowCount(y);
    return count;
  }

  int64_t RowCount(int64_t y) const {
    int64_t count = 0;
    for (int64_t x = 0; x < width_; ++x) count += At(x, y);
    return count;
  }

  // Of the set pixels.
  Box Ink() const {
    Box box;
    for (int64_t y = 0; y < height_; ++y) {
      for (int64_t x = 0; x < width_; ++x) {
        if (!At(x, y)) continue;
        box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
      }
    }
    return box;
  }

  bool OutsideClear() const {
    for (int64_t y = -1; y <= height_; ++y) {
      // Checks both guard rows and, on every row, each bit at or past the width, spare bytes
      // included; e.g. width 13 checks bits 13 to 31 of a 4-byte row.
      for (int64_t x = 0; x < pitch_ * 8; ++x) {
        if ((y < 0 || y == height_ || x >= width_) && At(x, y)) return false;
      }
    }
    return true;
  }

 private:
  int32_t width_, height_, pitch_;
  std::vector<uint8_t> bytes_;
};

// The text's box around its origin as the graphics side computes it from
// the extent: products truncated, the quadrants taken apart.
Box TextBox(int32_t rotation, int64_t cx, int64_t cy) {
  // The two exact cases skip trigonometry, so no rounding enters them.
  if (rotation == 0) return {0, 0, cx, cy};
  if (rotation == 2700) return {-cy, 0, 0, cx};
  // Rotation is in tenths of a degree; 900 gives pi / 2.
  double a = rotation * std::numbers::pi / 1800, s = std::sin(a), c = std::cos(a);
  auto t = [](double v) { return static_cast<int64_t>(v); };
  // Between 0 and 90 degrees the baseline rises, so the box reaches above the origin; e.g. 300
  // with cx 100 and cy 20 gives s 0.5 and c about 0.866, hence left 0, top -50, right 10 + 86 =
  // 96, bottom 17.
  if (rotation < 900) return {0, -t(cx * s), t(cy * s) + t(cx * c), t(cy * c)};
  if (rotation < 1800) return {t(cx * c), t(cy * c) - t(cx * s), t(cy * s), 0};
  if (rotation < 2700) return {t(cy * s) + t(cx * c), t(cy * c), 0, -t(cx * s)};
  return {t(cy * s), 0, t(cx * c), t(cy * c) - t(cx * s)};
}

// FreeType's own reading of a face, for comparison.
class FreeTypeFace {
 public:
  // Sets the size in pixels per em; if init or opening fails, face_ stays null.
  FreeTypeFace(const std::string &file, int index, int ppem) {
    if (FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, file.c_str(), index, &face_) == 0) {
      FT_Set_Pixel_Sizes(face_, 0, ppem);
    }
  }
  ~FreeTypeFace() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  FT_Face get() const { return face_; }
  FT_Face operator->() const { return face_; }
  const FT_Glyph_Metrics &Load(char32_t c) {
    // FT_LOAD_NO_BITMAP keeps embedded bitmaps out so metrics come from the outline, and
    // FT_LOAD_TARGET_MONO hints for one-bit output; the metrics are in 26.6 fixed point.
    FT_Load_Char(face_, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    return face_->glyph->metrics;
  }
  // Rounds the 26.6 advance to the nearest pixel; e.g. 650 becomes (650 + 32) >> 6 = 10.
  int Advance(char32_t c) { return static_cast<int>((Load(c).horiAdvance + 32) >> 6); }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST(GameFontFacesTest, WindowsNamesAndOthersFindInstalledFamilies) {
  REQUIRE_IPA();
  struct Case {
    std::string name;  // CP932
    const char *family;
  } cases[] = {
      {Cp932("ＭＳ ゴシック"), "IPAGothic"},
      {"MS Gothic", "IPAGothic"},
      {"ms  GOTHIC", "IPAGothic"},
      {Cp932("ＭＳＧｏｔｈｉｃ"), "IPAGothic"},
      {Cp932("ＭＳ Ｐゴシック"), "IPAPGothic"},
      {"MS PGothic", "IPAPGothic"},
      {Cp932("ＭＳ 明朝"), "IPAMincho"},
      {"MS Mincho", "IPAMincho"},
      {Cp932("ＭＳ Ｐ明朝"), "IPAPMincho"},
      {Cp932("メイリオ"), "IPAPGothic"},
      {"Meiryo", "IPAPGothic"},
      {"meiryo ui", "IPAPGothic"},
      {"MS UI Gothic", "IPAPGothic"},
      // Installed families by fontconfig, under any of their names.
      {Cp932("IPA明朝"), "IPAMincho"},
      {"IPA P Mincho", "IPAPMincho"},
      // fontconfig answers these with some other face: the Gothic stands in.
      {"No Such Face", "IPAPGothic"},
      {"", "IPAPGothic"},
      // Installed, but the text is Shift_JIS and this face has no Japanese.
      {"DejaVu Sans", "IPAPGothic"},
      // A cut double-byte character, a lone lead byte.
      {std::string(Cp932("ＭＳ ゴシック")).substr(0, 8), "IPAPGothic"},
      {"\x82", "IPAPGothic"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Cp932ToUtf8(c.name));
    // Each name must map to the same family with both flags false and with both flags true.
    for (bool styled : {false, true}) {
      std::optional<GameFace> face = FindGameFace(c.name, styled, styled);
      ASSERT_TRUE(face.has_value());
      EXPECT_EQ(face->family, c.family);
    }
  }
}

// The list is sorted with no repeats; each name is non-empty, at most 31 bytes, does not start
// with '@', gives the Japanese name rather than the Latin one, and excludes the face without
// Japanese.
TEST(GameFontFacesTest, FamiliesAreJapaneseNamesSortedOnce) {
  REQUIRE_IPA();
  std::vector<std::string> families = GameFontFamilies();
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  for (const std::string &name : families) {
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 31u);
    EXPECT_NE(name[0], '@');
    EXPECT_NE(name, "IPAGothic");  // the Japanese name stands for the family
    EXPECT_EQ(name.find("DejaVu"), std::string::npos);
  }
}

TEST(GameFontFacesTest, RefusedFileIsSaidOnceAndGivesNoFont) {
  TempFolder folder("game-fonts");
  std::string junk = (folder.path() / "junk.ttf").string();
  // The temporary stream writes and closes at the end of this statement, before the file is
  // opened.
  std::ofstream(junk) << "not a font at all";
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenGameFontOn({junk, 0, "Junk"}, {}), nullptr);
  EXPECT_EQ(OpenGameFontOn({junk, 0, "Junk"}, {}), nullptr);
  std::string said = testing::internal::GetCapturedStderr();
  std::string line = "tamris: cannot read the font " + junk + ": ";
  // The message must start the captured output, appear nowhere after it, and end the only line, so
  // the second refusal adds nothing.
  EXPECT_EQ(said.find(line), 0u) << said;
  EXPECT_EQ(said.find(line, 1), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

// A negative height asks for that many pixels per em, a positive one for a cell of win ascent plus
// win descent of that height.
TEST(GameFontTest, HeightIsEmWhenNegativeAndCellWhenPositive) {
  REQUIRE_IPA();
  std::optional<GameFace> gothic = FindGameFace("MS Gothic", false, false);
  ASSERT_TRUE(gothic);
  FreeTypeFace reference(gothic->file, gothic->index, 16);
  const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(reference.get(), FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  // Both sizes are in font units; e.g. a positive h gives an em of h * units / cellUnits pixels,
  // and the one-em-wide full-width character must measure that.
  const double units = reference->units_per_EM, cellUnits = os2->usWinAscent + os2->usWinDescent;
  const std::string fullWidth = Cp932("あ");  // one em wide in the fixed Gothic
  for (int32_t h : {7, 12, 16, 33, 100}) {
    SCOPED_TRACE(h);
    int32_t cx, cy;
    auto em = GameFont::Open(Request("MS Gothic", -h));
    ASSERT_TRUE(em);
    em->Extent(fullWidth, &cx, &cy);
    // At a negative height the full-width character is exactly h pixels wide, and the cell scales
    // by cellUnits / units.
    EXPECT_EQ(cx, h);
    EXPECT_NEAR(em->Metrics().ascent, h * os2->usWinAscent / units, 1);
    EXPECT_NEAR(cy, h * cellUnits / units, 1);
    auto cell = GameFont::Open(Request("MS Gothic", h));
    ASSERT_TRUE(cell);
    cell->Extent(fullWidth, &cx, &cy);
    EXPECT_NEAR(cell->Metrics().height, h, 1);
    EXPECT_EQ(cy, cell->Metrics().height);
    EXPECT_EQ(cell->Metrics().ascent + cell->Metrics().descent, cell->Metrics().height);
    EXPECT_NEAR(cx, h * units / cellUnits, 1);
  }
  // A height of 0 opens a 16-pixel cell.
  EXPECT_EQ(GameFont::Open(Request("MS Gothic", 0))->Metrics().height, 16);
  // Absurd heights are drawn at the largest size instead of failing.
  for (int32_t h : {INT32_MIN, INT32_MAX}) {
    auto huge = GameFont::Open(Request("MS Gothic", h));
    ASSERT_TRUE(huge);
    EXPECT_GT(huge->Metrics().height, 10000);
    EXPECT_LE(huge->Metrics().height, 20000);
  }
}

TEST(GameFontTest, ExtentAndAbcWidthsAgreeWithFreeType) {
  REQUIRE_IPA();
  constexpr int kPixels = 20;
  std::optional<GameFace> face = FindGameFace("MS PGothic", false, false);
  ASSERT_TRUE(face);
  FreeTypeFace reference(face->file, face->index, kPixels);
  auto font = GameFont::Open(Request("MS PGothic", -kPixels));
  ASSERT_TRUE(font);
  // The character range must cover at least the printable ASCII span checked below.
  EXPECT_LE(font->Metrics().firstChar, 0x20u);
  EXPECT_GE(font->Metrics().lastChar, 0x7Eu);

  int32_t cx, cy;
  font->Extent(Cp932("Tamris, 日本語!"), &cx, &cy);
  int expected = 0;
  // Each FreeType advance is rounded before summing and no kerning is added, so the extent must
  // round per character in the same way.
  for (char32_t c : std::u32string(U"Tamris, 日本語!")) expected += reference.Advance(c);
  EXPECT_EQ(cx, expected);
  EXPECT_EQ(cy, font->Metrics().height);

  // One entry for each code from 0x20 through 0x7E, 95 in all.
  AbcWidth widths[0x7F - 0x20];
  ASSERT_TRUE(font->AbcWidths(0x20, 0x7E, widths));
  for (char32_t c = 0x20; c <= 0x7E; ++c) {
    SCOPED_TRACE(static_cast<char>(c));
    const AbcWidth &w = widths[c - 0x20];
    const FT_Glyph_Metrics &m = reference.Load(c);
    // FreeType's box is the black box rounded out to whole pixels.
    const double boxLeft = m.horiBearingX / 64.0, boxRight = (m.horiBearingX + m.width) / 64.0;
    if (m.width > 0) {
      // a must lie in [boxLeft, boxLeft + 1) and a + b in (boxRight - 1, boxRight]; blank glyphs
      // such as the space skip this.
      EXPECT_TRUE(w.a >= boxLeft && w.a < boxLeft + 1) << w.a << " in " << boxLeft;
      EXPECT_TRUE(w.a + w.b <= boxRight && w.a + w.b > boxRight - 1) << w.a + w.b << " in " << boxRight;
    }
    // The three widths together must equal FreeType's advance rounded to a whole pixel.
    EXPECT_FLOAT_EQ(w.a + w.b + w.c, static_cast<float>((m.horiAdvance + 32) >> 6));
  }
  // A range that runs backwards and one that ends at 0x100 must both fail.
  EXPECT_FALSE(font->AbcWidths(0x41, 0x40, widths));
  EXPECT_FALSE(font->AbcWidths(0x20, 0x100, widths));

  // Synthetic bold widens every advance; the black boxes grow with it.
  GameFontRequest boldRequest = Request("MS PGothic", -kPixels);
  boldRequest.weight = 700;
  auto bold = GameFont::Open(boldRequest);
  AbcWidth boldWidths[0x7F - 0x20];
  ASSERT_TRUE(bold->AbcWidths(0x20, 0x7E, boldWidths));
  int32_t boldCx;
  bold->Extent("Tamris", &boldCx, &cy);
  font->Extent("Tamris", &cx, &cy);
  EXPECT_GT(boldCx, cx);
  EXPECT_GT(boldWidths['W' - 0x20].b, widths['W' - 0x20].b);
}

TEST(GameFontTest, KerningPairsAreTheFaceKernTable) {
  REQUIRE_IPA();
  // The IPA proportional Gothic must give no pairs at all.
  EXPECT_TRUE(GameFont::Open(Request("MS PGothic", -20))->KerningPairs().empty());

  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  // OpenGameFontOn takes the face file directly, skipping name lookup, so the request's face name
  // is left empty.
  auto font = OpenGameFontOn({kDejaVuSans, 0, "DejaVu Sans"}, Request("", -20));
  ASSERT_TRUE(font);
  std::vector<KerningPair> pairs = font->KerningPairs();
  FreeTypeFace reference(kDejaVuSans, 0, 20);
  size_t expected = 0;
  // Counts the printable ASCII pairs with nonzero unfitted kerning; the returned list must be
  // exactly that long.
  for (char32_t a = 0x20; a <= 0x7E; ++a) {
    for (char32_t b = 0x20; b <= 0x7E; ++b) {
      FT_Vector kerning;
      FT_Get_Kerning(reference.get(), FT_Get_Char_Index(reference.get(), a), FT_Get_Char_Index(reference.get(), b),
                     FT_KERNING_UNFITTED, &kerning);
      expected += kerning.x != 0;
    }
  }
  EXPECT_EQ(pairs.size(), expected);
  auto to =
      std::find_if(pairs.begin(), pairs.end(), [](const KerningPair &p) { return p.first == 'T' && p.second == 'o'; });
  ASSERT_NE(to, pairs.end());
  EXPECT_EQ(to->amount, -3.0f);  // -218 / 64 pixels, rounded as GDI's whole amounts
}

TEST(GameFontTest, TurnedTextStaysInsideItsBox) {
  REQUIRE_IPA();
  const std::string text = Cp932("Tamris あ");
  constexpr int kMargin = 6;
  // The four quarter turns plus three oblique angles, one in each of the quadrants TextBox treats
  // apart.
  for (int32_t rotation : {0, 900, 1800, 2700, 300, 1350, 3300}) {
    SCOPED_TRACE(rotation);
    auto font = GameFont::Open(Request("MS PGothic", -24, rotation));
    ASSERT_TRUE(font);
    int32_t cx, cy;
    font->Extent(text, &cx, &cy);
    Box box = TextBox(rotation, cx, cy);
    // The canvas is the computed box with a margin all round; the origin shifts by the box's left
    // and top so the box starts at the margin.
    Canvas canvas(static_cast<int32_t>(box.Width() + 2 * kMargin), static_cast<int32_t>(box.Height() + 2 * kMargin));
    font->Draw(text, static_cast<int32_t>(kMargin - box.left), static_cast<int32_t>(kMargin - box.top),
               canvas.Target());
    Box ink = canvas.Ink();
    // Oblique rotations get one more pixel of slack, for the products TextBox truncates.
    const int slack = rotation % 900 == 0 ? 1 : 2;
    EXPECT_GE(ink.left, kMargin - slack);
    EXPECT_GE(ink.top, kMargin - slack);
    EXPECT_LE(ink.right, kMargin + box.Width() + slack);
    EXPECT_LE(ink.bottom, kMargin + box.Height() + slack);
    // The text runs along its baseline, filling the box's long side.
    if (rotation % 1800 == 0) {
      // With the baseline level, the ink spans within 4 pixels of the extent's width.
      EXPECT_GE(ink.Width(), cx - 4);
    }
    if (rotation % 1800 == 900) {
      EXPECT_GE(ink.Height(), cx - 4);
    }
    EXPECT_TRUE(canvas.OutsideClear());
  }
}

TEST(GameFontTest, TurnedGlyphsTurnWithTheBaseline) {
  REQUIRE_IPA();
  for (int32_t rotation : {0, 900, 2700}) {
    SCOPED_TRACE(rotation);
    auto font = GameFont::Open(Request("MS PGothic", -48, rotation));
    // The single glyph draws at (50, 50) on a 100-pixel canvas, the run of six at (150, 150) on a
    // 300-pixel one, leaving room in every direction.
    Canvas glyph(100, 100), run(300, 300);
    font->Draw("I", 50, 50, glyph.Target());
    font->Draw("IIIIII", 150, 150, run.Target());
    // An upright I is a tall stroke; a quarter turn lays it down and stands the run up.
    bool upright = rotation == 0;
    // The stroke must be more than three times as long as it is thick along its own direction.
    EXPECT_GT(upright ? glyph.Ink().Height() : glyph.Ink().Width(),
              3 * (upright ? glyph.Ink().Width() : glyph.Ink().Height()));
    EXPECT_GT(upright ? run.Ink().Width() : run.Ink().Height(), 40);
    // The run starts at the origin and goes right, up or down.
    Box ink = run.Ink();
    if (rotation == 0) {
      EXPECT_GE(ink.left, 150);
    }
    // At 900 the run climbs from the origin, so no ink falls more than a pixel below y 150.
    if (rotation == 900) {
      EXPECT_LE(ink.bottom, 151);
    }
    if (rotation == 2700) {
      EXPECT_GE(ink.top, 150);
    }
  }
}

TEST(GameFontTest, StylesAddInkWhereExpected) {
  REQUIRE_IPA();
  const std::string text = "Tamril";
  auto draw = [&](GameFontRequest request, Canvas *canvas) {
    auto font = GameFont::Open(request);
    font->Draw(text, 4, 4, canvas->Target());
    return font;
  };
  GameFontRequest plain = Request("MS PGothic", -32);
  Canvas regular(200, 60);
  auto font = draw(plain, &regular);
  int32_t cx, cy;
  font->Extent(text, &cx, &cy);
  // Draw's y is taken as the cell's top, so the baseline lies one ascent below the drawing origin
  // 4.
  const int64_t ascent = font->Metrics().ascent, baseline = 4 + ascent;

  GameFontRequest request = plain;
  request.weight = 700;
  Canvas bold(200, 60);
  draw(request, &bold);
  // Bold must set over a quarter more pixels than regular.
  EXPECT_GT(bold.Count(), regular.Count() * 5 / 4);

  // Bars run the whole advance: below the baseline for the underline, about
  // the middle of the lower-case letters for the strike-out.
  for (bool underline : {true, false}) {
    SCOPED_TRACE(underline ? "underline" : "strike-out");
    request = plain;
    (underline ? request.underline : request.strikeOut) = true;
    Canvas barred(200, 60);
    draw(request, &barred);
    std::vector<int64_t> fullRows;
    for (int64_t y = 0; y < 60; ++y) {
      // A bar row has at least cx pixels set where the regular text has under cx / 2, which keeps
      // rows full of glyph strokes out.
      if (barred.RowCount(y) >= cx && regular.RowCount(y) < cx / 2) fullRows.push_back(y);
    }
    ASSERT_FALSE(fullRows.empty());
    for (int64_t y : fullRows) {
      if (underline) {
        EXPECT_GE(y, baseline);
      }
      if (!underline) {
        // E.g. ascent 28 puts the baseline at 32, so strike-out rows must lie strictly between 32
        // - 18 = 14 and 32 - 7 = 25.
        EXPECT_TRUE(y < baseline - ascent / 4 && y > baseline - ascent * 2 / 3) << y;
      }
    }
    for (int64_t y = 0; y < 60; ++y) {
      // Bars only add ink: every regular pixel is still set in the barred drawing.
      for (int64_t x = 0; x < 200; ++x) ASSERT_TRUE(!regular.At(x, y) || barred.At(x, y));
    }
  }

  // Leaned: the stroke of an l is further right at its top than at its foot.
  request = plain;
  request.italic = true;
  // The mean x of a row's set pixels; an empty row gives 0 through the max with 1.
  auto lean = [](const Canvas &canvas, int64_t y) {
    int64_t sum = 0, count = 0;
    for (int64_t x = 0; x < canvas.Width(); ++x) sum += canvas.At(x, y) ? x : 0, count += canvas.At(x, y);
    return static_cast<double>(sum) / std::max<int64_t>(count, 1);
  };
  auto italic = GameFont::Open(request);
  Canvas l(60, 60);
  italic->Draw("l", 10, 4, l.Target());
  Box ink = l.Ink();
  // Compares one row below the top and two above the foot, away from the stroke's ends, requiring
  // more than 3 pixels of lean.
  EXPECT_GT(lean(l, ink.top + 1), lean(l, ink.bottom - 2) + 3);
}

TEST(GameFontTest, BrokenTextAndTinyTargetsAreSafe) {
  REQUIRE_IPA();
  auto font = GameFont::Open(Request("ＭＳ Ｐゴシック", 16));
  ASSERT_TRUE(font);
  auto width = [&](std::string_view text) {
    int32_t cx, cy;
    font->Extent(text, &cx, &cy);
    return cx;
  };
  EXPECT_EQ(width(""), 0);
  EXPECT_EQ(width("\x82"), 0);  // a lone lead byte draws nothing
  EXPECT_EQ(width("a\x82"), width("a"));
  EXPECT_EQ(width("\x82 a"), width(" a"));  // a lead byte without a trail byte stands alone
  EXPECT_EQ(width("\x85\x40"), 0);          // a pair CP932 leaves unassigned

  Canvas nothing(40, 40);
  // Unassigned, lone-lead and 0xFF bytes must leave the canvas blank.
  for (const char *text : {"", "\x82", "\x85\x40", "\xFF"}) font->Draw(text, 0, 0, nothing.Target());
  EXPECT_EQ(nothing.Count(), 0);

  // Tiny and empty targets, text far off or across the edges.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{0, 5}, std::pair{13, 3}}) {
    Canvas canvas(w, h);
    // Positions just off the canvas and at the int32 extremes, on each canvas, must leave every
    // guard bit clear.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{-5, -7}, std::pair{-3, 0}, std::pair{INT32_MIN, INT32_MAX},
                        std::pair{INT32_MAX, INT32_MIN}}) {
      font->Draw(Cp932("■Wあ"), x, y, canvas.Target());
    }
    EXPECT_TRUE(canvas.OutsideClear());
  }
  // A target with no data pointer must be accepted without a crash.
  BitTarget none{nullptr, 0, 10, 10};
  font->Draw("text", 0, 0, none);

  // A huge font drawn into a tiny target.
  auto huge = GameFont::Open(Request("MS PGothic", INT32_MIN));
  Canvas dot(1, 1);
  // The glyph of a huge font, placed far off, must still keep every guard bit clear.
  huge->Draw("I", -100, -2000, dot.Target());
  EXPECT_TRUE(dot.OutsideClear());
}

TEST(GameFontTest, ClippedDrawingMatchesTheUnclippedPixels) {
  REQUIRE_IPA();
  auto font = GameFont::Open(Request("MS PGothic", -21));
  const std::string text = Cp932("Wat 描画");
  Canvas whole(120, 40);
  font->Draw(text, 10, 5, whole.Target());
  // Every shift of the glyphs against the target's bytes, cut on all sides.
  for (int dx = 0; dx < 8; ++dx) {
    SCOPED_TRACE(dx);
    // Each cut canvas maps its (x, y) to the whole canvas's (x + 23 - dx, y + 9); stepping dx from
    // 0 to 7 moves the glyphs through every bit offset within a byte, e.g. dx 0 draws at (-13,
    // -4).
    Canvas cut(61 + dx, 17);
    font->Draw(text, 10 - 23 + dx, 5 - 9, cut.Target());
    for (int64_t y = 0; y < 17; ++y) {
      for (int64_t x = 0; x < 61 + dx; ++x) {
        int64_t wx = x + 23 - dx, wy = y + 9;
        ASSERT_EQ(cut.At(x, y), whole.At(wx, wy)) << x << "," << y;
      }
    }
    EXPECT_TRUE(cut.OutsideClear());
  }
}

}  // namespace
