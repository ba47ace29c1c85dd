// The plane and palette built-ins: slots, clip rectangles, attachments,
// colour tables, the script palette, pixels and HSV.
//
// Colour tables live in script memory beside the plane, so copies between
// them and script buffers are plain checked copies of 4-byte entries.
#include <algorithm>
#include <cstring>

#include "graphics/display.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "vm/builtins.h"

namespace {

// The palette of a plane of 8 bits or fewer, and its size; null otherwise.
ColorEntry *PlanePalette(int32_t number, int32_t *size) {
  Plane *plane = FindPlane(number);
  if (plane == nullptr || plane->bitCount > 8 || plane->colors == 0) return nullptr;
  *size = plane->colors;
  return reinterpret_cast<ColorEntry *>(plane->ColorTable());
}

uint32_t PalMap(BuiltinArgs args) {
  ColorEntry entries[256];
  // The whole 256-entry, 1024-byte table must be readable, and address 0 is refused even when it
  // is readable.
  const uint8_t *p = ArenaView(args.word(0), sizeof entries);
  if (args.word(0) == 0 || p == nullptr) return 0;
  // BuildInverseColorMap works from this local copy, so later changes to the script buffer do not
  // reach the map.
  std::memcpy(entries, p, sizeof entries);
  BuildInverseColorMap(entries);
  return 1;
}

uint32_t PalLoad(BuiltinArgs args) {
  int32_t size = 0;
  const ColorEntry *table = PlanePalette(args.integer(0), &size);
  const uint32_t to = args.word(1), from = args.word(2);
  const int32_t count = args.integer(3);
  // from must index the plane's table and to must index the script palette.
  if (table == nullptr || from >= static_cast<uint32_t>(size) || to > 255 || count <= 0) return 0;
  // n is the smallest of the request and the room left in each table. For example, size 16, from
  // 10, to 250 and count 100 give min(100, 6, 6) = 6.
  const int32_t n = std::min({count, size - static_cast<int32_t>(from), 256 - static_cast<int32_t>(to)});
  for (int32_t i = 0; i < n; ++i) {
    const ColorEntry &e = table[from + i];
    // Table entries are stored blue, green, red, 0, so each one is repacked as 0x00RRGGBB for the
    // script palette.
    ScriptPalette[to + i] = uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
  }
  return static_cast<uint32_t>(n);
}

uint32_t PalSet(BuiltinArgs args) {
  if (args.word(0) > 255) return 0;
  ScriptPalette[args.word(0)] = args.word(1);
  return 1;
}

// A black entry and an out-of-range index both return 0, so the result alone cannot tell them
// apart.
uint32_t PalGet(BuiltinArgs args) { return args.word(0) > 255 ? 0 : ScriptPalette[args.word(0)]; }

// pal_sets and pal_gets: the script palette from start on, and count words
// of script memory.
uint32_t *ScriptPaletteRange(BuiltinArgs args, uint8_t **memory, uint32_t *bytes) {
  const uint32_t start = args.word(0);
  const int32_t count = args.integer(1);
  if (start > 255 || count <= 0) return nullptr;
  *bytes = 4 * std::min<uint32_t>(static_cast<uint32_t>(count), 256 - start);
  *memory = ArenaSpan(args.word(2), *bytes);
  // When the result is null the callers must not touch memory or bytes, because rejected arguments
  // leave both unset.
  return *memory != nullptr ? ScriptPalette + start : nullptr;
}

uint32_t PalSets(BuiltinArgs args) {
  uint8_t *memory;
  uint32_t bytes;
  uint32_t *palette = ScriptPaletteRange(args, &memory, &bytes);
  if (palette == nullptr) return 0;
  // Returns 1 rather than a count, even when the range was clipped.
  std::memcpy(palette, memory, bytes);
  return 1;
}

uint32_t PalGets(BuiltinArgs args) {
  uint8_t *memory;
  uint32_t bytes;
  const uint32_t *palette = ScriptPaletteRange(args, &memory, &bytes);
  if (palette == nullptr) return 0;
  std::memcpy(memory, palette, bytes);
  return 1;
}

uint32_t PalChange(BuiltinArgs) {
  // Publishes the script palette, then repaints the paletted view. The other pal_ built-ins in
  // this file change only ScriptPalette.
  PublishScriptPalette();
  RepaintPalettedView();
  return 1;
}

uint32_t GetPixel(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  const uint8_t *p = plane != nullptr ? plane->PixelAddress(args.integer(1), args.integer(2)) : nullptr;
  // PixelAddress rejects any coordinate outside the plane, so the x used below lies in 0..width-1.
  if (p == nullptr) return 0;
  const int32_t x = args.integer(1);
  auto entry = [plane](uint32_t index) {
    // An index past the colour table reads as black.
    if (index >= static_cast<uint32_t>(plane->colors)) return uint32_t{0};
    const ColorEntry &e = reinterpret_cast<const ColorEntry *>(plane->ColorTable())[index];
    return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
  };
  switch (plane->bitCount) {
    // For 1-bit pixels the high bit is the leftmost pixel, so x = 10 reads bit 7 - 2 = 5 of its
    // byte.
    case 1: return entry((*p >> (7 - x % 8)) & 1);
    // For 4-bit pixels an even x takes the high nibble.
    case 4: return entry(x % 2 == 0 ? *p >> 4 : *p & 15);
    case 8: return entry(*p);
    case 16: {
      // These are little-endian 5:5:5 pixels. widen copies the top three bits into the low ones,
      // so 31 becomes 255 and 16 becomes 128 | 4 = 132.
      const uint32_t w = p[0] | p[1] << 8;
      auto widen = [](uint32_t c) { return c << 3 | c >> 2; };
      return widen(w >> 10 & 31) << 16 | widen(w >> 5 & 31) << 8 | widen(w & 31);
    }
    case 24:
    // The bytes are blue, green, red, and the fourth byte of a 32-bit pixel is ignored.
    case 32: return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  return 0;
}

uint32_t RgbToHsvBuiltin(BuiltinArgs args) { return RgbToHsv(args.word(0)); }
uint32_t HsvToRgbBuiltin(BuiltinArgs args) { return HsvToRgb(args.word(0)); }

uint32_t GClip(BuiltinArgs args) {
  Plane *plane = FindPlane(args.integer(0));
  if (plane == nullptr) return 0;
  PlaneRect clip{0, 0, plane->width, plane->height};
  // A zero address resets the clip to the whole plane. Otherwise four ints (left, top, right,
  // bottom) are read from script memory.
  if (args.word(1) != 0 && !ArenaLoad(args.word(1), &clip)) return 0;
  // Kept inside the plane, so that drawing can trust it.
  clip = {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, plane->width),
          std::min(clip.bottom, plane->height)};
  // Any empty or inverted result becomes all zeros. For example, left 700 on a 640-wide plane
  // leaves right clamped to 640, which is at most 700.
  if (clip.right <= clip.left || clip.bottom <= clip.top) clip = {};
  plane->clip = clip;
  return 1;
}

uint32_t GInit(BuiltinArgs) {
  FreeAllPlanes();
  return 1;
}

uint32_t GAlloc(BuiltinArgs args) {
  // PrepareSlot runs first, so a named slot's old plane is already freed, or a free slot's number
  // already written back, even when CreatePlane then fails.
  const int32_t slot = PrepareSlot(args.word(0));
  if (slot < 0) return 0;
  auto plane = CreatePlane(args.integer(1), args.integer(2), args.integer(3));
  if (plane == nullptr) return 0;
  PlacePlane(slot, std::move(plane));
  return 1;
}

uint32_t GFree(BuiltinArgs args) { return FreePlane(args.integer(0)) ? 1 : 0; }

uint32_t GAttach(BuiltinArgs args) { return AttachPlane(args.integer(0), args.integer(1)) ? 1 : 0; }
uint32_t GDetach(BuiltinArgs args) { return DetachPlane(args.integer(0)) ? 1 : 0; }

// ggetpal and gsetpal: entries of a plane's colour table or, for plane -1,
// of the script palette (same byte order), clipped to its size.
uint32_t CopyPalette(BuiltinArgs args, bool toScript) {
  const uint32_t index = args.word(1);
  const int32_t count = args.integer(2);
  // An index above 255 is refused before the table's size is known.
  if (index > 255 || count <= 0) return 0;
  int32_t size = 256;
  uint8_t *table = reinterpret_cast<uint8_t *>(ScriptPalette);
  if (args.integer(0) != -1) {
    ColorEntry *entries = PlanePalette(args.integer(0), &size);
    if (entries == nullptr) return 0;
    table = reinterpret_cast<uint8_t *>(entries);
  }
  // The copy is clipped to the entries left. For example, a 16-entry table with index 12 and count
  // 10 copies 4 entries and returns 4.
  if (index >= static_cast<uint32_t>(size)) return 0;
  const int32_t n = std::min(count, size - static_cast<int32_t>(index));
  uint8_t *memory = ArenaSpan(args.word(3), 4 * static_cast<uint32_t>(n));
  if (memory == nullptr) return 0;
  uint8_t *entries = table + 4 * index;
  if (toScript)
    std::memcpy(memory, entries, 4 * static_cast<size_t>(n));
  else
    std::memcpy(entries, memory, 4 * static_cast<size_t>(n));
  return static_cast<uint32_t>(n);
}

uint32_t GGetPal(BuiltinArgs args) { return CopyPalette(args, true); }
uint32_t GSetPal(BuiltinArgs args) { return CopyPalette(args, false); }

uint32_t GInfo(BuiltinArgs args) {
  // An empty slot leaves the record all zeros, which is still stored, and the result is still 1.
  int32_t record[6] = {};
  if (const Plane *plane = FindPlane(args.integer(0))) {
    record[0] = plane->width;
    record[1] = plane->height;
    record[2] = plane->bitCount;
    // Rows are stored bottom-up, so record[3] is the top row's address and record[4] a negative
    // pitch. For example, height 480 and pitch 1920 give bits + 479 x 1920, and adding -1920 steps
    // down one row.
    record[3] = static_cast<int32_t>(plane->bits + static_cast<uint32_t>(plane->height - 1) * plane->pitch);
    record[4] = -plane->pitch;
    // This is the address of the colour table, just past the 40-byte header.
    record[5] = static_cast<int32_t>(plane->info + kBitmapHeaderSize);
  }
  if (args.word(1) != 0) ArenaStore(args.word(1), record);
  return 1;
}

constexpr BuiltinBinding kBindings[] = {
    {BI_pal_map, PalMap},     {BI_pal_load, PalLoad}, {BI_pal_set, PalSet},
    {BI_pal_get, PalGet},     {BI_pal_sets, PalSets}, {BI_pal_gets, PalGets},
    {BI_pal_change, PalChange}, {BI_getpixel, GetPixel}, {BI_rgbtohsv, RgbToHsvBuiltin},
    {BI_hsvtorgb, HsvToRgbBuiltin}, {BI_gclip, GClip}, {BI_ginit, GInit},
    {BI_galloc, GAlloc},      {BI_gfree, GFree},      {BI_gattach, GAttach},
    {BI_gdetach, GDetach},    {BI_ggetpal, GGetPal},  {BI_gsetpal, GSetPal},
    {BI_ginfo, GInfo},
};

}  // namespace

void BindPlaneBuiltins() { BindBuiltins(kBindings); }
