// Smooth Japanese text: a 1000-character paragraph (25 lines of 40) at a
// character height of 24 drawn with gtext into a 32-bit plane, the first
// time (glyphs rendered) and again (glyphs kept), beside FreeType rendering
// the same glyphs of the same face with its own anti-aliasing and blending
// them into the same pixels, in the same run. The ratio is our time over
// FreeType's, so below 1 is faster.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "best_time.h"
#include "graphics/blend_tables.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "platform/text.h"
#include "vm/builtins.h"

namespace {

// Each line sits kHeight + 6 = 30 pixels below the last, so 25 lines reach 750, inside the 800-row
// page.
constexpr int kLines = 25, kColumns = 40, kHeight = 24, kRuns = 5;
constexpr int32_t kPage = 1;

double Best(const std::function<void()> &work) { return BestTime(kRuns, work); }

// 25 lines of 40 characters of kana and kanji, UTF-8 (3 bytes each).
std::vector<std::string> Paragraph() {
  const std::string novel =
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
      "泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで聞くとそれは"
      "書生という人間中で一番獰悪な種族であったそうだ。この書生というのは時々我々を捕えて煮て食うという話である。";
  std::vector<std::string> lines;
  const size_t characters = novel.size() / 3;
  for (int line = 0; line < kLines; line++) {
    std::string text;
    for (int i = 0; i < kColumns; i++) text += novel.substr((static_cast<size_t>(line * kColumns + i) % characters) * 3, 3);
    lines.push_back(text);
  }
  return lines;
}

// Returns the file of fontconfig's best match for the family, or an empty string when nothing
// matches, which makes FT_New_Face fail below.
std::string FaceFile(const char *family) {
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcChar8 *file = nullptr;
  std::string path;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = reinterpret_cast<const char *>(file);
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// Writes the words into one 64-byte arena block that every call reuses, so at most 16 words fit,
// then runs the builtin's handler on that block.
uint32_t Call(BuiltinNumber number, std::initializer_list<uint32_t> words) {
  static const uint32_t args = ArenaAlloc(64, true);
  uint32_t address = args;
  for (uint32_t word : words) ArenaStore(address, word), address += 4;
  return BuiltinTable[number].handler(BuiltinArgs{args});
}

// Handles only three-byte UTF-8, taking 4 bits from the lead byte and 6 from each of the next two:
// E3 81 82 gives 0x3042.
uint32_t Decode(const std::string &utf8, size_t *i) {
  const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
  const uint32_t c = (s[*i] & 0x0F) << 12 | (s[*i + 1] & 0x3F) << 6 | (s[*i + 2] & 0x3F);
  *i += 3;
  return c;
}

}  // namespace

int main() {
  Screen = {1280, 720, 24, false};
  if (!StartGraphics()) return 1;
  BindGraphicsBuiltins();
  PlacePlane(kPage, CreatePlane(1280, 800, 32));
  Plane &page = *FindPlane(kPage);
  // Palette entry 1, light grey, is the ink passed to gtext, and 0xF0 is the same ink in the
  // FreeType blend.
  ActivePalette[1] = {0xF0, 0xF0, 0xF0, 0};
  const std::vector<std::string> lines = Paragraph();
  std::vector<uint32_t> texts;
  for (const std::string &line : lines) {
    std::string cp932;
    // gtext is given CP932 text, and the run stops if any line cannot be converted.
    if (!ConvertUtf8ToCp932(line, &cp932)) return 1;
    const uint32_t address = ArenaAlloc(static_cast<uint32_t>(cp932.size() + 1), true);
    std::memcpy(ArenaSpan(address, static_cast<uint32_t>(cp932.size())), cp932.data(), cp932.size());
    texts.push_back(address);
  }
  FontSpec record{};
  std::strcpy(record.face, "IPAPGothic");
  record.height = -kHeight;
  record.style = kStyleSmooth;
  const uint32_t recordAddress = ArenaAlloc(sizeof record, true);
  ArenaStore(recordAddress, record);
  auto drawAll = [&] {
    for (int line = 0; line < kLines; line++)
      Call(BI_gtext, {kPage, 8, static_cast<uint32_t>(line * (kHeight + 6)), 1, texts[static_cast<size_t>(line)]});
  };

  // The first draw makes the font; each run starts from a new one.
  double first = 1e30;
  for (int run = 0; run < kRuns; run++) {
    // Heights of 24 and 25 take turns, so font_set is given a different font on every run and no
    // run reuses the previous run's glyphs.
    record.height = -kHeight - (run % 2);
    ArenaStore(recordAddress, record);
    Call(BI_font_set, {0, recordAddress});
    const auto start = std::chrono::steady_clock::now();
    drawAll();
    first = std::min(first, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Back at height 24, one untimed draw renders the glyphs, so Best times only kept glyphs.
  record.height = -kHeight;
  ArenaStore(recordAddress, record);
  Call(BI_font_set, {0, recordAddress});
  drawAll();
  const double cached = Best(drawAll);

  // FreeType: each glyph rendered with its anti-aliasing and blended.
  FT_Library library;
  FT_Face face;
  const std::string file = FaceFile("IPAPGothic");
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0) return 1;
  FT_Set_Pixel_Sizes(face, 0, kHeight);
  const double reference = Best([&] {
    for (int line = 0; line < kLines; line++) {
      const std::string &text = lines[static_cast<size_t>(line)];
      int32_t pen = 8;
      // The ascender is in 26.6 fixed point; shifting it right by 6 gives pixels from the line top
      // down to the baseline.
      const int32_t baseline = line * (kHeight + 6) + static_cast<int32_t>(face->size->metrics.ascender >> 6);
      for (size_t i = 0; i < text.size();) {
        // Decode has already moved i past the character, so a glyph that fails to load is skipped
        // without moving the pen.
        if (FT_Load_Char(face, Decode(text, &i), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        for (unsigned r = 0; r < g->bitmap.rows; r++) {
          const int32_t y = baseline - g->bitmap_top + static_cast<int32_t>(r);
          if (y < 0 || y >= page.height) continue;
          uint8_t *row = page.Row(y);
          for (unsigned c = 0; c < g->bitmap.width; c++) {
            const int32_t x = pen + g->bitmap_left + static_cast<int32_t>(c);
            const uint8_t v = g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + c];
            if (v == 0 || x < 0 || x >= page.width) continue;
            // Blends the coverage v into the three colour bytes of the pixel and leaves the fourth
            // byte alone.
            for (int k = 0; k < 3; k++) row[x * 4 + k] = Mix(v, 0xF0, row[x * 4 + k]);
          }
        }
        // The advance is also 26.6 fixed point.
        pen += static_cast<int32_t>(g->advance.x >> 6);
      }
    }
  });
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  std::printf("smooth text: %d characters of Japanese at height %d into a 32-bit plane\n", kLines * kColumns, kHeight);
  std::printf("goal: cached ratio <= 1\n");
  // Both ratios divide by the same FreeType time, so a figure below 1 is faster.
  std::printf("  first draw   %8.2f ms   ratio %.2f\n", first * 1e3, first / reference);
  std::printf("  cached       %8.2f ms   ratio %.2f\n", cached * 1e3, cached / reference);
  std::printf("  FreeType     %8.2f ms   (render and blend every glyph)\n", reference * 1e3);
  EndGraphics();
  return 0;
}
