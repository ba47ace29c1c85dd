// gtext and gtextf: text in the current font slot drawn into a plane,
// either plain (one-bit glyphs in the foreground colour) or smooth (drawn
// eight times larger into a one-bit scratch bitmap, each 8 x 8 block
// reduced to a coverage that blends the colour into the plane).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/fonts.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "runtime/format.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

// Bits of the colour word.
constexpr uint32_t kOpaqueBackground = 1u << 30;
constexpr uint32_t kSolid = 1u << 31;

// Coverage of a block row: 4 per set bit; the last row counts a full byte
// as 31, so that a full block sums to exactly 255.
struct CoverageTables {
  uint8_t row[256], last[256];
  CoverageTables() {
    for (int b = 0; b < 256; b++) row[b] = last[b] = static_cast<uint8_t>(4 * std::popcount(static_cast<unsigned>(b)));
    last[255] = 31;
  }
};
const CoverageTables kCoverage;

// The one-bit scratch bitmap; it only grows.
std::vector<uint8_t> g_scratch;

// The text's box relative to its origin, turned with the font.
PlaneRect TextBox(GameFont &font, const FontSpec &record, std::string_view text) {
  int32_t cx = 0, cy = 0;
  font.Extent(text, &cx, &cy);
  if ((record.style & kStyleItalic) != 0) cx += cy / 4 + 1;
  const int32_t e = record.rotation;
  if (e == 0) return {0, 0, cx, cy};
  if (e == 2700) return {-cy, 0, 0, cx};
  const double a = e * std::numbers::pi / 1800;
  const int32_t xs = static_cast<int32_t>(cx * std::sin(a)), xc = static_cast<int32_t>(cx * std::cos(a));
  const int32_t ys = static_cast<int32_t>(cy * std::sin(a)), yc = static_cast<int32_t>(cy * std::cos(a));
  if (e > 0 && e < 900) return {0, -xs, ys + xc, yc};
  if (e >= 900 && e < 1800) return {xc, yc - xs, ys, 0};
  if (e >= 1800 && e < 2700) return {ys + xc, yc, 0, -xs};
  return {ys, 0, xc, yc - xs};
}

uint32_t PaletteColor(uint32_t index) { return ColorToRgb(kPaletteIndexFlag | (index & 0xFF)); }

// What gclear writes for the background of the colour word.
uint32_t BackgroundRaw(const Plane &plane, uint32_t color) {
  return plane.bitCount == 8 ? (color >> 8 & 0xFF) : PaletteColor(color >> 8);
}

// Writes one pixel of coverage v (1..255) in colour f.
void Blend(const Plane &plane, uint8_t *p, uint32_t f, uint8_t v, bool solid) {
  switch (plane.bitCount) {
    case 8:
      *p = v;
      return;
    case 16: {
      uint16_t raw;
      std::memcpy(&raw, p, 2);
      const uint32_t d = Rgb15Table[raw & 0x7FFF];
      uint32_t mixed = 0;
      for (int shift = 0; shift < 24; shift += 8)
        mixed |= uint32_t{Mix(v, static_cast<uint8_t>(f >> shift), static_cast<uint8_t>(d >> shift))} << shift;
      raw = PackRgb15(v == 255 ? f : mixed);
      std::memcpy(p, &raw, 2);
      return;
    }
    default:
      if (solid && plane.bitCount == 32) {
        std::memcpy(p, &f, 4);
        return;
      }
      for (int c = 0; c < 3; c++) p[c] = v == 255 ? static_cast<uint8_t>(f >> (8 * c)) : Mix(v, static_cast<uint8_t>(f >> (8 * c)), p[c]);
  }
}

// Smooth: the text at eight times the height in the scratch bitmap, each
// 8 x 8 block one pixel's coverage.
uint32_t DrawSmooth(const Plane &plane, int32_t x, int32_t y, uint32_t color, std::string_view text, FontSlot &slot) {
  const PlaneRect box = TextBox(*slot.font, slot.record, text);
  const int64_t width = ((int64_t{box.right} - box.left + 7) & ~int64_t{7}) + 8;
  const int64_t height = int64_t{box.bottom} - box.top + 8;
  const PlaneRect target =
      Intersect({x, y, static_cast<int32_t>(std::min<int64_t>(x + width / 8 - 1, INT32_MAX)),
                 static_cast<int32_t>(std::min<int64_t>(y + height / 8 - 1, INT32_MAX))},
                plane.clip);
  if (Empty(target) || !Drawable(&plane)) return Empty(target) ? 0 : 1;
  // Only the rows and columns of blocks that land in the target are drawn.
  const int32_t skipX = target.left - x, skipY = target.top - y;
  const int32_t columns = target.right - target.left, rows = target.bottom - target.top;
  const int32_t pitch = columns;
  g_scratch.assign(static_cast<size_t>(pitch) * rows * 8, 0);
  slot.font->Draw(text, -box.left - 8 * skipX, -box.top - 8 * skipY, {g_scratch.data(), pitch, columns * 8, rows * 8});

  if ((color & kOpaqueBackground) != 0) ClearPlaneArea(plane, target, BackgroundRaw(plane, color));
  const uint32_t f = PaletteColor(color);
  const bool solid = (color & kSolid) != 0;
  const int bytes = plane.BytesPerPixel();
  for (int32_t row = 0; row < rows; row++) {
    const uint8_t *block = g_scratch.data() + static_cast<size_t>(row) * 8 * pitch;
    uint8_t *p = plane.Row(target.top + row) + static_cast<int64_t>(target.left) * bytes;
    for (int32_t column = 0; column < columns; column++, p += bytes) {
      unsigned v = kCoverage.last[block[7 * pitch + column]];
      for (int k = 0; k < 7; k++) v += kCoverage.row[block[k * pitch + column]];
      // An 8-bit plane becomes the coverage mask, zeros included.
      if (v != 0 || bytes == 1) Blend(plane, p, f, static_cast<uint8_t>(v), solid);
    }
  }
  return 1;
}

// Plain: the glyphs' bits in the foreground colour (on 8-bit planes its
// index), over the background colour where the word asks for one.
uint32_t DrawPlain(const Plane &plane, int32_t x, int32_t y, uint32_t color, std::string_view text, FontSlot &slot) {
  const PlaneRect box = TextBox(*slot.font, slot.record, text);
  const PlaneRect placed{x, y, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + box.right - box.left, INT32_MAX)),
                         static_cast<int32_t>(std::min<int64_t>(int64_t{y} + box.bottom - box.top, INT32_MAX))};
  const PlaneRect target = Intersect(placed, plane.clip);
  if (Empty(target) || !Drawable(&plane)) return Empty(target) ? 0 : 1;
  const int32_t columns = target.right - target.left, rows = target.bottom - target.top;
  const int32_t pitch = (columns + 7) / 8;
  g_scratch.assign(static_cast<size_t>(pitch) * rows, 0);
  slot.font->Draw(text, x - target.left - box.left, y - target.top - box.top, {g_scratch.data(), pitch, columns, rows});

  if ((color & kOpaqueBackground) != 0) ClearPlaneArea(plane, target, BackgroundRaw(plane, color));
  const uint32_t raw = plane.bitCount == 8 ? (color & 0xFF) : plane.bitCount == 16 ? PackRgb15(PaletteColor(color)) : PaletteColor(color);
  const int bytes = plane.BytesPerPixel();
  for (int32_t row = 0; row < rows; row++) {
    const uint8_t *bits = g_scratch.data() + static_cast<size_t>(row) * pitch;
    uint8_t *p = plane.Row(target.top + row) + static_cast<int64_t>(target.left) * bytes;
    for (int32_t column = 0; column < columns; column++, p += bytes)
      if ((bits[column / 8] >> (7 - column % 8) & 1) != 0) std::memcpy(p, &raw, static_cast<size_t>(bytes));
  }
  return 1;
}

uint32_t DrawText(int32_t planeNo, int32_t x, int32_t y, uint32_t color, std::string_view text) {
  const Plane *plane = FindPlane(planeNo);
  if (plane == nullptr) return 0;
  FontSlot *slot = ReadyFont(CurrentFontSlot());
  if (slot == nullptr) return 0;
  return (slot->record.style & kStyleSmooth) != 0 ? DrawSmooth(*plane, x, y, color, text, *slot)
                                                 : DrawPlain(*plane, x, y, color, text, *slot);
}

uint32_t GText(BuiltinArgs args) {
  std::string_view text;
  if (args.word(4) == 0 || !ArenaString(args.word(4), &text)) return 0;
  return DrawText(args.integer(0), args.integer(1), args.integer(2), args.word(3), text);
}

uint32_t GTextf(BuiltinArgs args) {
  std::string_view format;
  if (args.word(4) == 0 || !ArenaString(args.word(4), &format)) return 0;
  const std::string text = FormatScriptText(format, args, 5, 1023);
  return DrawText(args.integer(0), args.integer(1), args.integer(2), args.word(3), text);
}

const BuiltinBinding kBindings[] = {{BI_gtext, GText}, {BI_gtextf, GTextf}};

}  // namespace

void BindTextBuiltins() { BindBuiltins(kBindings); }
