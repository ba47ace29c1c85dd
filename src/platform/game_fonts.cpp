// Game fonts on FreeType: sizes and metrics as the Windows text functions
// give them, one-bit glyphs turned with the baseline and kept per font, and
// drawing as byte-wise OR copies of those glyphs into a one-bit target.
//
// Faces are opened once per file and shared by every font on them (each font
// has its own FT_Size), so all FreeType work, which only happens when a glyph
// is not kept yet or a font is made, holds one lock. A GameFont itself is
// used by one thread at a time.
#include "platform/game_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>

#include "platform/game_font_faces.h"
#include "platform/text.h"

namespace {

constexpr int64_t kDefaultCellHeight = 16;
// Larger requests are drawn at this many pixels: the anti-aliased path asks
// for eight times the script's height, and a glyph this large is already 32 MB.
constexpr int64_t kMaxPixels = 16384;
// Past this many bytes of glyph bits a font starts its cache over.
constexpr size_t kMaxCachedBytes = 16u << 20;
// FreeType's own oblique slant, about 12 degrees; GDI's synthetic italic leans alike.
constexpr double kItalicShear = 0x0366A / 65536.0;
constexpr int kBoldWeight = 600;
// The full angle in the tenths of a degree GDI counts rotation in.
constexpr int32_t kFullTurn = 3600;

// Hinted for one-bit output; outlines only, so every glyph can be turned,
// emboldened and leaned.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;

std::mutex gFreeTypeMutex;

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

FT_Fixed ToFixed(double value) { return static_cast<FT_Fixed>(std::lround(value * 65536.0)); }

// What a face gives every size, read once when it is opened. Vertical
// extents are GDI's: OS/2 winAscent and winDescent, hhea without OS/2.
struct FaceFile {
  FT_Face face = nullptr;
  int32_t ascent = 0, descent = 0;             // font units, descent below the baseline positive
  int32_t strikePosition = 0, strikeSize = 0;  // top of the stroke above the baseline; size 0 when unknown
  uint32_t firstChar = 0, lastChar = 0;
};

void ReadFaceFile(FaceFile *file) {
  FT_Face face = file->face;
  const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version == 0xFFFF) os2 = nullptr;
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    file->ascent = os2->usWinAscent;
    file->descent = os2->usWinDescent;
  } else if (face->ascender - face->descender > 0) {
    file->ascent = face->ascender;
    file->descent = -face->descender;
  } else {
    file->ascent = face->units_per_EM;
  }
  if (os2 && os2->yStrikeoutSize > 0) {
    file->strikePosition = os2->yStrikeoutPosition;
    file->strikeSize = os2->yStrikeoutSize;
  }
  if (os2) {
    file->firstChar = os2->usFirstCharIndex;
    file->lastChar = os2->usLastCharIndex;
    return;
  }
  FT_UInt index = 0;
  file->firstChar = file->lastChar = static_cast<uint32_t>(FT_Get_First_Char(face, &index));
  while (index != 0) {
    FT_ULong next = FT_Get_Next_Char(face, file->lastChar, &index);
    if (index != 0) file->lastChar = static_cast<uint32_t>(next);
  }
}

// The face of a file, opened on first use; null (said once on stderr) when
// FreeType refuses it. Called with the lock held.
FaceFile *FaceFileOf(const GameFace &wanted) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<FaceFile>> files;
  auto key = std::make_pair(wanted.file, wanted.index);
  auto it = files.find(key);
  if (it != files.end()) return it->second.get();
  auto file = std::make_unique<FaceFile>();
  FT_Error error = Library() ? FT_New_Face(Library(), wanted.file.c_str(), wanted.index, &file->face) : -1;
  const char *why = nullptr;
  if (error == 0 && (!FT_IS_SCALABLE(file->face) || file->face->units_per_EM == 0)) why = "not an outline font";
  if (error != 0) why = FT_Error_String(error) ? FT_Error_String(error) : "FreeType refuses it";
  if (why) {
    std::fprintf(stderr, "tamris: cannot read the font %s: %s\n", wanted.file.c_str(), why);
    if (error == 0) FT_Done_Face(file->face);
    file.reset();
  } else {
    ReadFaceFile(file.get());
  }
  return files.emplace(key, std::move(file)).first->second.get();
}

// A CP932 character's code point; false for bytes that are no character
// (a lone lead byte, an unassigned pair).
bool UnicodeOf(uint32_t code, char32_t *out) {
  char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
  std::string_view character = code > 0xFF ? std::string_view(bytes, 2) : std::string_view(bytes + 1, 1);
  std::string utf8;
  if (!ConvertCp932ToUtf8(character, &utf8) || utf8.empty() || utf8.size() > 3) return false;
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(utf8[k])); };
  switch (utf8.size()) {
    case 1:
      *out = byte(0);
      break;
    case 2:
      *out = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
      break;
    default:
      *out = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
      break;
  }
  return true;
}

// A glyph as drawn: its bits in the turned frame, each row with a zero byte
// on either side so that shifted copies never need a bounds test.
struct Glyph {
  int32_t advance = 0;  // whole pixels along the baseline
  int64_t left = 0;     // first column right of the pen
  int64_t top = 0;      // first row above the pen
  int32_t width = 0, rows = 0;
  int32_t stride = 0;  // bytes of a row: (width + 7) / 8 plus the two zero bytes
  std::vector<uint8_t> bits;
};

uint8_t *TargetRow(const BitTarget &target, int64_t y) { return target.bits + y * target.pitch; }

// Sets pixels [from, to) of a row, inside the target.
void SetSpan(uint8_t *row, int64_t from, int64_t to) {
  int64_t first = from >> 3, last = (to - 1) >> 3;
  uint8_t firstMask = 0xFF >> (from & 7), lastMask = static_cast<uint8_t>(0xFF00 >> (((to - 1) & 7) + 1));
  if (first == last) {
    row[first] |= firstMask & lastMask;
    return;
  }
  row[first] |= firstMask;
  std::fill(row + first + 1, row + last, 0xFF);
  row[last] |= lastMask;
}

// ORs a glyph in with its first bit at (x, y), clipped to the target. Row by
// row, each target byte takes two neighbouring glyph bytes shifted into place.
void Blit(const Glyph &glyph, int64_t x, int64_t y, const BitTarget &target) {
  int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(x + glyph.width, target.width);
  int64_t rowFrom = std::max<int64_t>(y, 0), rowTo = std::min<int64_t>(y + glyph.rows, target.height);
  if (from >= to || rowFrom >= rowTo) return;
  const int64_t q = x >> 3;  // target byte of the glyph's first bit
  const int shift = static_cast<int>(x & 7);
  const int64_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t firstMask = 0xFF >> (from & 7);
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00 >> (((to - 1) & 7) + 1));
  for (int64_t r = rowFrom; r < rowTo; ++r) {
    // Glyph byte k lands in target bytes q + k and q + k + 1; row[k] is
    // valid from k = -1 (the leading zero byte) to the trailing zero byte.
    const uint8_t *source = glyph.bits.data() + (r - y) * glyph.stride + 1 + (first - q);
    uint8_t *row = TargetRow(target, r);
    auto shifted = [&](int64_t k) { return static_cast<uint8_t>((source[k - 1] << 8 | source[k]) >> shift); };
    if (first == last) {
      row[first] |= shifted(0) & firstMask & lastMask;
      continue;
    }
    row[first] |= shifted(0) & firstMask;
    for (int64_t k = 1; k < last - first; ++k) row[first + k] |= shifted(k);
    row[last] |= shifted(last - first) & lastMask;
  }
}

struct Point {
  double x, y;
};

// Fills the convex quadrilateral (corners in order) where pixel centres fall
// inside it, clipped to the target.
void FillQuad(const std::array<Point, 4> &corners, const BitTarget &target) {
  double top = corners[0].y, bottom = corners[0].y;
  for (const Point &p : corners) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  double rowFrom = std::max(0.0, std::ceil(top - 0.5));
  double rowTo = std::min(static_cast<double>(target.height), std::ceil(bottom - 0.5));
  for (int64_t r = static_cast<int64_t>(rowFrom); r < rowTo; ++r) {
    double centre = r + 0.5, left = HUGE_VAL, right = -HUGE_VAL;
    for (size_t k = 0; k < corners.size(); ++k) {
      const Point &a = corners[k], &b = corners[(k + 1) % corners.size()];
      if ((a.y <= centre) == (b.y <= centre)) continue;
      double x = a.x + (centre - a.y) * (b.x - a.x) / (b.y - a.y);
      left = std::min(left, x), right = std::max(right, x);
    }
    double from = std::max(0.0, std::ceil(left - 0.5));
    double to = std::min(static_cast<double>(target.width), std::ceil(right - 0.5));
    if (from < to) SetSpan(TargetRow(target, r), static_cast<int64_t>(from), static_cast<int64_t>(to));
  }
}

// An underline or strike-out bar: rows below the top of the unturned cell.
struct Bar {
  double top = 0, thickness = 0;
};

class FreeTypeFont final : public GameFont {
 public:
  FreeTypeFont(FaceFile *file, FT_Size size, const GameFontRequest &request, int64_t ppem,
               const GameFontMetrics &metrics)
      : file_(file), size_(size), metrics_(metrics) {
    FT_Face face = file->face;
    bold_ = request.weight >= kBoldWeight && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    lean_ = request.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    boldStrength_ = std::max<FT_Pos>(64, ppem * 64 / 24);
    Turn(request.rotation);
    const double scale = static_cast<double>(ppem) / face->units_per_EM;  // pixels per font unit
    double thickness = std::max(1.0, std::round(face->underline_thickness * scale));
    if (request.underline) {
      // underline_position is the bar's middle.
      underline_ = PlaceBar(std::round(face->underline_position * scale + thickness / 2), thickness);
    }
    if (request.strikeOut && file->strikeSize > 0) {
      strikeOut_ =
          PlaceBar(std::round(file->strikePosition * scale), std::max(1.0, std::round(file->strikeSize * scale)));
    } else if (request.strikeOut) {
      strikeOut_ = PlaceBar(std::round(ppem * 0.25 + thickness / 2), thickness);  // about half the x-height
    }
  }

  ~FreeTypeFont() override {
    std::lock_guard lock(gFreeTypeMutex);
    FT_Done_Size(size_);
  }

  const GameFontMetrics &Metrics() const override { return metrics_; }

  void Extent(std::string_view cp932, int32_t *cx, int32_t *cy) override {
    int64_t advance = 0;
    for (Cp932Cursor c(cp932, Cp932Rule::kValidTrail); !c.AtEnd(); c.Next()) advance += GlyphOf(c.Code()).advance;
    *cx = static_cast<int32_t>(std::min<int64_t>(advance, INT32_MAX));
    *cy = metrics_.height;
  }

  bool AbcWidths(uint32_t first, uint32_t last, AbcWidth *out) override {
    if (first > last || last > 0xFF) return false;
    std::lock_guard lock(gFreeTypeMutex);
    for (uint32_t code = first; code <= last; ++code) {
      AbcWidth &width = out[code - first];
      width = AbcWidth{0, 0, 0};
      char32_t unicode;
      FT_GlyphSlot slot = UnicodeOf(code, &unicode) ? LoadOutline(unicode) : nullptr;
      if (!slot) continue;
      float advance = static_cast<float>(AdvanceOf(slot));
      if (slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_BBox(&slot->outline, &box);
        width.a = box.xMin / 64.0f;
        width.b = (box.xMax - box.xMin) / 64.0f;
      }
      width.c = advance - width.a - width.b;
    }
    return true;
  }

  std::vector<KerningPair> KerningPairs() override {
    std::vector<KerningPair> pairs;
    FT_Face face = file_->face;
    if (!FT_HAS_KERNING(face)) return pairs;
    constexpr uint32_t kFirst = 0x20, kLast = 0x7E;
    std::lock_guard lock(gFreeTypeMutex);
    FT_Activate_Size(size_);
    std::array<FT_UInt, kLast - kFirst + 1> index{};
    for (uint32_t code = kFirst; code <= kLast; ++code) {
      char32_t unicode;
      if (UnicodeOf(code, &unicode)) index[code - kFirst] = FT_Get_Char_Index(face, unicode);
    }
    for (uint32_t a = kFirst; a <= kLast; ++a) {
      for (uint32_t b = kFirst; b <= kLast; ++b) {
        FT_Vector kerning;
        if (index[a - kFirst] == 0 || index[b - kFirst] == 0 ||
            FT_Get_Kerning(face, index[a - kFirst], index[b - kFirst], FT_KERNING_UNFITTED, &kerning) != 0 ||
            kerning.x == 0) {
          continue;
        }
        // Whole pixels, as GDI's integer amounts.
        pairs.push_back({a, b, std::round(kerning.x / 64.0f)});
      }
    }
    return pairs;
  }

  void Draw(std::string_view cp932, int32_t x, int32_t y, const BitTarget &target) override {
    if (!target.bits || target.width <= 0 || target.height <= 0) return;
    int64_t pen = 0;
    for (Cp932Cursor c(cp932, Cp932Rule::kValidTrail); !c.AtEnd(); c.Next()) {
      const Glyph &glyph = GlyphOf(c.Code());
      if (glyph.width > 0) {
        Point origin = Place(x, y, static_cast<double>(pen), metrics_.ascent);
        Blit(glyph, std::llround(origin.x) + glyph.left, std::llround(origin.y) - glyph.top, target);
      }
      pen += glyph.advance;
    }
    for (const Bar &bar : {underline_, strikeOut_}) {
      if (bar.thickness == 0 || pen == 0) continue;
      double bottom = bar.top + bar.thickness;
      FillQuad({Place(x, y, 0, bar.top), Place(x, y, pen, bar.top), Place(x, y, pen, bottom), Place(x, y, 0, bottom)},
               target);
    }
  }

 private:
  // Rotation by multiples of 90 degrees is exact, so turned glyphs are the
  // upright ones' pixels turned.
  void Turn(int32_t rotation) {
    int32_t tenths = (rotation % kFullTurn + kFullTurn) % kFullTurn;
    static constexpr double kRightAngles[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    if (tenths % 900 == 0) {
      cos_ = kRightAngles[tenths / 900][0];
      sin_ = kRightAngles[tenths / 900][1];
    } else {
      double angle = tenths * std::numbers::pi / 1800;
      cos_ = std::cos(angle);
      sin_ = std::sin(angle);
    }
    turned_ = tenths != 0;
  }

  // The point u pixels along the baseline and v below the top of the cell,
  // turned counter-clockwise about the cell's top-left corner (x, y).
  Point Place(int32_t x, int32_t y, double u, double v) const {
    return {x + u * cos_ + v * sin_, y - u * sin_ + v * cos_};
  }

  // A bar whose top edge is `above` pixels above the baseline, kept inside the cell.
  Bar PlaceBar(double above, double thickness) const {
    double top = metrics_.ascent - above;
    top = std::clamp(top, 0.0, std::max(0.0, metrics_.height - thickness));
    return {top, thickness};
  }

  // Loads a glyph's outline at this size, emboldened and leaned as the font
  // wants but not turned; null when the face has nothing usable. Lock held.
  FT_GlyphSlot LoadOutline(char32_t unicode) {
    FT_Face face = file_->face;
    FT_Activate_Size(size_);
    FT_UInt index = FT_Get_Char_Index(face, unicode);
    // Hinting can fail at extreme sizes; the plain outline serves then.
    if (FT_Load_Glyph(face, index, kLoadFlags) != 0 &&
        FT_Load_Glyph(face, index, kLoadFlags | FT_LOAD_NO_HINTING) != 0) {
      return nullptr;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
    if (bold_) FT_Outline_EmboldenXY(&slot->outline, boldStrength_, boldStrength_);
    if (lean_) {
      FT_Matrix shear = {0x10000, ToFixed(kItalicShear), 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    return slot;
  }

  // Whole pixels; synthetic bold widens every character.
  int32_t AdvanceOf(FT_GlyphSlot slot) const {
    FT_Pos advance = slot->metrics.horiAdvance + (bold_ ? boldStrength_ : 0);
    return static_cast<int32_t>((advance + 32) >> 6);
  }

  Glyph Render(uint32_t code) {
    Glyph glyph;
    char32_t unicode;
    if (!UnicodeOf(code, &unicode)) return glyph;
    std::lock_guard lock(gFreeTypeMutex);
    FT_GlyphSlot slot = LoadOutline(unicode);
    if (!slot) return glyph;
    glyph.advance = AdvanceOf(slot);
    if (turned_) {
      FT_Matrix turn = {ToFixed(cos_), ToFixed(-sin_), ToFixed(sin_), ToFixed(cos_)};
      FT_Outline_Transform(&slot->outline, &turn);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.width == 0 || bitmap.rows == 0) return glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int32_t>(bitmap.width);
    glyph.rows = static_cast<int32_t>(bitmap.rows);
    const int32_t bytes = (glyph.width + 7) / 8;
    glyph.stride = bytes + 2;
    glyph.bits.assign(static_cast<size_t>(glyph.stride) * glyph.rows, 0);
    for (int32_t r = 0; r < glyph.rows; ++r) {
      const uint8_t *source = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      std::copy(source, source + bytes, glyph.bits.data() + static_cast<size_t>(r) * glyph.stride + 1);
    }
    return glyph;
  }

  // The glyph of a CP932 character code (a byte, or lead * 256 + trail). The
  // reference lasts until the next call.
  const Glyph &GlyphOf(uint32_t code) {
    std::unique_ptr<Page> &page = pages_[(code >> 8) & 0xFF];
    if (page && (*page)[code & 0xFF] >= 0) return glyphs_[(*page)[code & 0xFF]];
    if (cachedBytes_ > kMaxCachedBytes) {
      for (std::unique_ptr<Page> &each : pages_) each.reset();
      glyphs_.clear();
      cachedBytes_ = 0;
    }
    if (!page) {
      page = std::make_unique<Page>();
      page->fill(-1);
    }
    glyphs_.push_back(Render(code));
    cachedBytes_ += sizeof(Glyph) + glyphs_.back().bits.size();
    (*page)[code & 0xFF] = static_cast<int32_t>(glyphs_.size() - 1);
    return glyphs_.back();
  }

  FaceFile *file_;
  FT_Size size_;
  GameFontMetrics metrics_;
  bool bold_ = false, lean_ = false, turned_ = false;
  FT_Pos boldStrength_ = 0;  // 26.6 pixels
  double cos_ = 1, sin_ = 0;
  Bar underline_, strikeOut_;

  // Kept glyphs: index into glyphs_ by the code's high byte, then its low byte.
  using Page = std::array<int32_t, 256>;
  std::array<std::unique_ptr<Page>, 256> pages_;
  std::vector<Glyph> glyphs_;
  size_t cachedBytes_ = 0;
};

}  // namespace

std::unique_ptr<GameFont> OpenGameFontOn(const GameFace &face, const GameFontRequest &request) {
  std::lock_guard lock(gFreeTypeMutex);
  FaceFile *file = FaceFileOf(face);
  if (!file) return nullptr;
  const int64_t units = file->face->units_per_EM, cellUnits = file->ascent + file->descent;
  int64_t height = request.height == 0 ? kDefaultCellHeight : request.height;
  const bool cell = height > 0;
  height = std::min(std::abs(height), kMaxPixels);
  // Negative: the em is the height. Positive: the cell is, and the em follows
  // from the face's ascent and descent.
  int64_t ppem = cell ? std::llround(static_cast<double>(height) * units / cellUnits) : height;
  ppem = std::clamp<int64_t>(ppem, 1, kMaxPixels);
  GameFontMetrics metrics{};
  if (cell) {
    metrics.ascent = static_cast<int32_t>(std::llround(static_cast<double>(height) * file->ascent / cellUnits));
    metrics.descent = static_cast<int32_t>(height - metrics.ascent);
  } else {
    metrics.ascent = static_cast<int32_t>(std::llround(static_cast<double>(ppem) * file->ascent / units));
    metrics.descent = static_cast<int32_t>(std::llround(static_cast<double>(ppem) * file->descent / units));
  }
  metrics.height = metrics.ascent + metrics.descent;
  metrics.firstChar = file->firstChar;
  metrics.lastChar = file->lastChar;
  FT_Size size = nullptr;
  if (FT_New_Size(file->face, &size) != 0) return nullptr;
  FT_Activate_Size(size);
  if (FT_Set_Pixel_Sizes(file->face, 0, static_cast<FT_UInt>(ppem)) != 0) {
    FT_Done_Size(size);
    return nullptr;
  }
  return std::make_unique<FreeTypeFont>(file, size, request, ppem, metrics);
}

std::unique_ptr<GameFont> GameFont::Open(const GameFontRequest &request) {
  const bool bold = request.weight >= kBoldWeight;
  // The name asked for, else the Gothic every unknown name gets.
  for (std::string_view name : {std::string_view(request.face), std::string_view()}) {
    std::optional<GameFace> face = FindGameFace(name, bold, request.italic);
    if (!face) return nullptr;
    if (std::unique_ptr<GameFont> font = OpenGameFontOn(*face, request)) return font;
  }
  return nullptr;
}
