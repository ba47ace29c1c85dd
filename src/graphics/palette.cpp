// Palettes, colour conversions, the nearest-entry search, the inverse colour
// map and the HSV conversions.
#include "graphics/palette.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "graphics/plane.h"

// ResetPalettes and PublishScriptPalette write all three tables together, so an index names the
// same colour in each; ColorToRgb and ColorToIndex read only ActivePalette.
ColorEntry ActivePalette[256];
uint32_t ScriptPalette[256];
LogicalEntry LogicalPalette[256];
uint8_t InverseColorMap[kColorMapSize];

namespace {

// Squared channel weights by the 7-bit wrapped difference of two 6-bit values.
struct Weights {
  uint32_t red[128], green[128], blue[128];
  Weights() {
    for (int i = 0; i < 128; ++i) {
      // Indices 64 to 127 hold negative differences: 6-bit values 10 and 12 give (10 - 12) & 127 =
      // 126, so d = -2 and the red weight is 900 * 4 = 3600.
      const int d = i < 64 ? i : i - 128;
      // 30, 59 and 11 are the usual luminance proportions; the largest sum, 4502 * 63 * 63, is
      // about 17.9 million, well inside 32 bits.
      red[i] = static_cast<uint32_t>(30 * 30 * d * d);
      green[i] = static_cast<uint32_t>(59 * 59 * d * d);
      blue[i] = static_cast<uint32_t>(11 * 11 * d * d);
    }
  }
};
const Weights g_weights;

struct Rgb6 {
  int red, green, blue;
};

// Drops the low two bits of each channel, so 255 becomes 63.
Rgb6 Cut(const ColorEntry &e) { return {e.red >> 2, e.green >> 2, e.blue >> 2}; }

uint32_t Distance(const Rgb6 &a, int red, int green, int blue) {
  return g_weights.green[(a.green - green) & 127] + g_weights.red[(a.red - red) & 127] +
         g_weights.blue[(a.blue - blue) & 127];
}

}  // namespace

// ColorEntry is blue first, so bits 0-1 give blue in steps of 85 and bits 2-4 and 5-7 give green
// and red in steps of 255/7; i = 0x25 gives blue 85, green 36, red 36.
ColorEntry ThreeThreeTwoEntry(int i) {
  return {static_cast<uint8_t>((i & 3) * 85), static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
          static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7), 0};
}

void ResetPalettes() {
  for (int i = 0; i < 256; ++i) {
    const ColorEntry e = ThreeThreeTwoEntry(i);
    ActivePalette[i] = e;
    ScriptPalette[i] = uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
    LogicalPalette[i] = {e.red, e.green, e.blue, static_cast<uint8_t>(i <= 235 ? kPaletteAnimated : 0)};
  }
}

bool PublishScriptPalette() {
  for (int i = 0; i < 256; ++i) {
    const uint32_t v = ScriptPalette[i];
    const uint8_t red = static_cast<uint8_t>(v >> 16), green = static_cast<uint8_t>(v >> 8),
                  blue = static_cast<uint8_t>(v);
    // ScriptPalette holds red in the high byte while ColorEntry is blue first, so the bytes are
    // reordered here.
    ActivePalette[i] = {blue, green, red, 0};
    LogicalPalette[i].red = red;
    LogicalPalette[i].green = green;
    LogicalPalette[i].blue = blue;
  }
  const Plane *view = FindPlane(ViewPage());
  return view != nullptr && view->bitCount == 8;
}

uint8_t NearestEntry(const ColorEntry *entries, uint32_t rgb) {
  const int red = static_cast<int>((rgb >> 16) & 0xFF) >> 2, green = static_cast<int>((rgb >> 8) & 0xFF) >> 2,
            blue = static_cast<int>(rgb & 0xFF) >> 2;
  uint32_t best = UINT32_MAX;
  int found = 0;
  for (int i = 0; i < 256; ++i) {
    const Rgb6 e = Cut(entries[i]);
    // Green, the heaviest weight, is added first, and the partial sum only grows, so a candidate
    // is dropped as soon as it reaches the best so far.
    uint32_t sum = g_weights.green[(e.green - green) & 127];
    if (sum >= best) continue;
    sum += g_weights.red[(e.red - red) & 127];
    if (sum >= best) continue;
    sum += g_weights.blue[(e.blue - blue) & 127];
    // A tie fails this strict test and keeps the earlier index; an exact match ends the search.
    if (sum >= best) continue;
    best = sum;
    found = i;
    if (sum == 0) break;
  }
  return static_cast<uint8_t>(found);
}

// A flood from each entry's own cell outwards: a cell takes the entry that
// reaches it first, and is taken over whenever a strictly nearer one arrives.
void BuildInverseColorMap(const ColorEntry *entries) {
  Rgb6 cut[256];
  for (int i = 0; i < 256; ++i) cut[i] = Cut(entries[i]);
  // Entry 0 is never seeded, so zero marks a cell as unclaimed and the flood never writes index 0.
  std::memset(InverseColorMap, 0, sizeof InverseColorMap);
  std::vector<bool> queued(kColorMapSize, false);
  std::deque<int> queue;
  for (int i = 1; i < 256; ++i) {
    // The 6-bit channels are halved to the 5-bit layout of ColorMapIndex: red 200 cuts to 50 and
    // lands in red cell 25.
    const int cell = (cut[i].red >> 1) << 10 | (cut[i].green >> 1) << 5 | (cut[i].blue >> 1);
    if (queued[cell]) continue;
    InverseColorMap[cell] = static_cast<uint8_t>(i);
    queued[cell] = true;
    queue.push_back(cell);
  }
  static constexpr int kSteps[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  while (!queue.empty()) {
    const int cell = queue.front();
    queue.pop_front();
    // Cleared before spreading, so a later takeover can queue the cell again.
    queued[cell] = false;
    // The cell's owner now, which may be newer than the one that queued it.
    const int k = InverseColorMap[cell];
    const int red = cell >> 10, green = (cell >> 5) & 31, blue = cell & 31;
    for (const auto &step : kSteps) {
      const int r = red + step[0], g = green + step[1], b = blue + step[2];
      if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) continue;
      const int neighbour = r << 10 | g << 5 | b;
      const int j = InverseColorMap[neighbour];
      if (j == k) continue;
      // Distances are taken at the neighbour cell's corner on the 6-bit scale; an equal distance
      // leaves the present owner in place.
      if (j != 0 && Distance(cut[k], r * 2, g * 2, b * 2) >= Distance(cut[j], r * 2, g * 2, b * 2)) continue;
      InverseColorMap[neighbour] = static_cast<uint8_t>(k);
      // A cell that changed owner spreads again, so the flood ends only when no neighbour can
      // improve any cell.
      if (!queued[neighbour]) {
        queued[neighbour] = true;
        queue.push_back(neighbour);
      }
    }
  }
}

uint32_t ColorToRgb(uint32_t value) {
  if ((value & kPaletteIndexFlag) == 0) return value & 0xFFFFFF;
  const ColorEntry &e = ActivePalette[value & 0xFF];
  return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
}

// Searches all 256 entries on each call; InverseColorMap is not used.
uint8_t ColorToIndex(uint32_t value) {
  if ((value & kPaletteIndexFlag) != 0) return static_cast<uint8_t>(value);
  return NearestEntry(ActivePalette, value);
}

uint32_t RgbToHsv(uint32_t rgb) {
  const int red = static_cast<int>((rgb >> 16) & 0xFF), green = static_cast<int>((rgb >> 8) & 0xFF),
            blue = static_cast<int>(rgb & 0xFF);
  const int max = std::max({red, green, blue});
  const int delta = max - std::min({red, green, blue});
  const int saturation = max == 0 ? 0 : delta * 255 / max;
  // Greys and black return the value alone, with hue and saturation 0.
  if (saturation == 0) return static_cast<uint32_t>(max);
  // Hue is first found on a 1536 scale, 256 per sixth of a turn, then scaled to 2048ths: pure
  // green gives h = 255 - 255 + 512 = 512 and hue 682, so 0x00FF00 becomes 0x02AAFFFF.
  int h;
  if (max == red)
    h = (max - blue) * 255 / delta - (max - green) * 255 / delta;
  else if (max == green)
    h = (max - red) * 255 / delta - (max - blue) * 255 / delta + 512;
  else
    h = (max - green) * 255 / delta - (max - red) * 255 / delta + 1024;
  if (h < 0) h += 1536;
  const int hue = h * 2048 / 1536;
  return static_cast<uint32_t>(hue << 16 | saturation << 8 | max);
}

uint32_t HsvToRgb(uint32_t hsv) {
  const int v = static_cast<int>(hsv & 0xFF), s = static_cast<int>((hsv >> 8) & 0xFF);
  // Hue goes back to 0..1535; the bits above the low byte pick the sixth and f is the place within
  // it. Hue 682 gives 511, sixth 1, f = 255; at full saturation q = 0, so {q, v, p} is pure green.
  const int h = static_cast<int>(((hsv >> 16) & 0x7FF) * 1536 >> 11);
  int red = v, green = v, blue = v;
  if (s != 0) {
    const int f = h & 255;
    const int p = (255 - s) * v / 255;
    const int q = (255 - s * f / 255) * v / 255;
    const int t = (255 - (255 - f) * s / 255) * v / 255;
    const int rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    const int *pick = rgb[(h >> 8) % 6];
    red = pick[0];
    green = pick[1];
    blue = pick[2];
  }
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}
