// The three palettes, the colour values scripts pass, and the inverse
// colour map that takes colours back to indices of 8-bit planes.
//
// Colour values are 0x00RRGGBB; with bit 24 set the low byte is an index
// into the active palette instead.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPaletteIndexFlag = 0x01000000;
inline constexpr int kColorMapSize = 32768;

// An entry of a colour table: blue, green, red, 0 (also the active palette).
struct ColorEntry {
  uint8_t blue, green, red, unused;
};

// The logical palette kept for presentation: red, green, blue, flags.
struct LogicalEntry {
  uint8_t red, green, blue, flags;
};
inline constexpr uint8_t kPaletteAnimated = 0x01;  // carried by entries 0..235

extern ColorEntry ActivePalette[256];
extern uint32_t ScriptPalette[256];  // 0x00RRGGBB as scripts write them
extern LogicalEntry LogicalPalette[256];

// One palette index per 15-bit colour ((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
// zero until pal_map first builds it.
extern uint8_t InverseColorMap[kColorMapSize];

// Entry i of the 3-3-2 palette that 8-bit planes and the palettes start with.
ColorEntry ThreeThreeTwoEntry(int i);
// All three palettes to the 3-3-2 palette; the inverse map is left alone.
void ResetPalettes();

// Script palette -> active and logical palettes; true when the view page is
// an 8-bit plane and so must be shown again.
bool PublishScriptPalette();

// Builds InverseColorMap from 256 entries.
void BuildInverseColorMap(const ColorEntry *entries);

// The entry of the 256 nearest to a colour (0x00RRGGBB), by the weighted
// distance on 6-bit channels; the lowest index wins a tie.
uint8_t NearestEntry(const ColorEntry *entries, uint32_t rgb);

// A colour value as 0x00RRGGBB (palette indices through the active palette).
uint32_t ColorToRgb(uint32_t value);
// A colour value as an index of the active palette.
uint8_t ColorToIndex(uint32_t value);

inline int ColorMapIndex(uint32_t rgb) {
  return static_cast<int>(((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F));
}

// Packed HSV: hue in 2048ths of a turn (bits 16-26), saturation, value.
uint32_t RgbToHsv(uint32_t rgb);
uint32_t HsvToRgb(uint32_t hsv);
