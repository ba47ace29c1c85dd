// Our UI's face through fontconfig and FreeType. Rendered glyphs are kept, so
// a list redrawn after every append costs lookups, not rasterising.
#include "platform/ui_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// MS PGothic when someone installed it, else fontconfig's order for Japanese.
constexpr char kFacePattern[] = "MS PGothic:lang=ja";

// Past this many glyphs the cache starts over.
constexpr size_t kMaxGlyphs = 2048;

constexpr char32_t kReplacement = 0xFFFD;

struct Glyph {
  int advance = 0;
  int left = 0;  // bitmap's first column right of the pen
  int top = 0;   // bitmap's first row above the baseline
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> coverage;
};

int CeilPixels(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }

// The code point at *i, moving *i past it; a malformed sequence is one
// replacement character per byte.
char32_t NextCodePoint(std::string_view s, size_t *i) {
  uint8_t lead = static_cast<uint8_t>(s[(*i)++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || *i + more > s.size()) return kReplacement;
  char32_t c = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    uint8_t next = static_cast<uint8_t>(s[*i + k]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (next & 0x3F);
  }
  *i += more;
  return c;
}

// How well a face suits: Japanese first, then proportional like MS PGothic.
// Bitmap-only faces do not suit at all.
int Suitability(FcPattern *font) {
  FcBool outline = FcFalse;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return -1;
  FcLangSet *langs = nullptr;
  bool japanese = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
                  FcLangSetHasLang(langs, reinterpret_cast<const FcChar8 *>("ja")) == FcLangEqual;
  int spacing = FC_PROPORTIONAL;  // when the face does not say
  FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
  return (japanese ? 2 : 0) + (spacing == FC_PROPORTIONAL ? 1 : 0);
}

FcFontSet *SortedFaces(FcConfig *config) {
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(kFacePattern));
  if (!pattern) return nullptr;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet *fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return fonts;
}

// The most suitable face in fontconfig's order for the pattern. The
// configuration is our own and freed at once; fontconfig's shared one never is.
bool FindFaceFile(std::string *file, int *index) {
  FcConfig *config = FcInitLoadConfigAndFonts();
  FcFontSet *fonts = config ? SortedFaces(config) : nullptr;
  int best = -1;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8 *path = nullptr;
    int suitability = Suitability(fonts->fonts[i]);
    if (suitability <= best || FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch) continue;
    best = suitability;
    *file = reinterpret_cast<const char *>(path);
    if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  if (fonts) FcFontSetDestroy(fonts);
  if (config) FcConfigDestroy(config);
  return best >= 0;
}

// dst's channels moved towards rgb's by coverage; dst keeps its alpha.
uint32_t Blend(uint32_t dst, uint32_t rgb, uint32_t coverage) {
  uint32_t out = dst & 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t d = (dst >> shift) & 0xFF;
    uint32_t s = (rgb >> shift) & 0xFF;
    out |= ((s * coverage + d * (255 - coverage) + 127) / 255) << shift;
  }
  return out;
}

uint32_t *Row(const PixelView &view, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(view.pixels) +
                                      static_cast<ptrdiff_t>(y) * view.pitch);
}

void DrawGlyph(const PixelView &target, int left, int top, const Glyph &glyph, uint32_t rgb) {
  int firstColumn = std::max(0, -left);
  int endColumn = std::min(glyph.width, target.width - left);
  for (int r = std::max(0, -top); r < glyph.rows && top + r < target.height; ++r) {
    uint32_t *row = Row(target, top + r) + left;
    const uint8_t *coverage = &glyph.coverage[static_cast<size_t>(r) * glyph.width];
    for (int c = firstColumn; c < endColumn; ++c) {
      if (coverage[c] != 0) row[c] = Blend(row[c], rgb, coverage[c]);
    }
  }
}

}  // namespace

struct UiFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int ascent = 0;
  int lineHeight = 0;
  std::unordered_map<char32_t, Glyph> glyphs;

  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  bool Open(int pixelSize) {
    std::string file;
    int index = 0;
    if (!FindFaceFile(&file, &index) || FT_Init_FreeType(&library) != 0) return false;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
    if (FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) return false;
    ascent = CeilPixels(face->size->metrics.ascender);
    lineHeight = ascent + CeilPixels(-face->size->metrics.descender);
    return true;
  }

  // The reference lasts until the next call.
  const Glyph &GlyphOf(char32_t c) {
    auto it = glyphs.find(c);
    if (it != glyphs.end()) return it->second;
    if (glyphs.size() >= kMaxGlyphs) glyphs.clear();
    Glyph &glyph = glyphs[c];
    // Outlines only: embedded bitmaps may be one-bit, and the text is to be smooth.
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const FT_Bitmap &bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
    for (int r = 0; r < glyph.rows; ++r) {
      const uint8_t *source = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      std::copy(source, source + glyph.width, &glyph.coverage[static_cast<size_t>(r) * glyph.width]);
    }
    return glyph;
  }
};

UiFont::UiFont(int pixelSize) : face_(std::make_unique<Face>()), pixelSize_(pixelSize) {
  if (!face_->Open(pixelSize)) face_.reset();
}

UiFont::~UiFont() = default;

bool UiFont::HasFace() const { return face_ != nullptr; }
int UiFont::Ascent() const { return face_ ? face_->ascent : pixelSize_; }
int UiFont::LineHeight() const { return face_ ? face_->lineHeight : pixelSize_; }

int UiFont::Measure(std::string_view utf8) const {
  if (!face_) return 0;
  int width = 0;
  for (size_t i = 0; i < utf8.size();) width += face_->GlyphOf(NextCodePoint(utf8, &i)).advance;
  return width;
}

void UiFont::Draw(const PixelView &target, int x, int top, std::string_view utf8, uint32_t rgb) const {
  if (!face_) return;
  int baseline = top + face_->ascent;
  for (size_t i = 0; i < utf8.size();) {
    const Glyph &glyph = face_->GlyphOf(NextCodePoint(utf8, &i));
    DrawGlyph(target, x + glyph.left, baseline - glyph.top, glyph, rgb);
    x += glyph.advance;
  }
}
