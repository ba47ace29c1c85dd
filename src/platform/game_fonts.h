// The fonts games draw text with: the installed families through
// fontconfig, the Windows face names games ask for mapped onto them, and
// FreeType faces measured and drawn as the Windows text functions measure
// and draw (cell heights, ABC widths, kerning pairs, one-bit glyphs along a
// baseline turned by the escapement). Text is CP932 throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The families a game may pick: outline faces that cover Japanese, fixed
// and proportional, without the vertical "@" variants; CP932 names.
std::vector<std::string> GameFontFamilies();

struct GameFontRequest {
  std::string face;    // CP932, as the game names it; unknown names fall back to the Gothic family
  int32_t height = 0;  // negative: character height; positive: cell height; 0: a default size
  int32_t weight = 400;  // 100..900; 600 and above draw bold
  bool italic = false, underline = false, strikeOut = false;
  int32_t rotation = 0;  // baseline and glyphs turned counter-clockwise, tenths of a degree
};

struct GameFontMetrics {
  int32_t height;   // cell height: ascent + descent, in pixels
  int32_t ascent;   // baseline below the top of the cell
  int32_t descent;
  uint32_t firstChar, lastChar;  // the range of character codes the face maps (Unicode)
};

struct AbcWidth {
  float a, b, c;  // left bearing, black box width, right bearing, in pixels
};

struct KerningPair {
  uint32_t first, second;  // character codes (CP932 single bytes below 0x80 are ASCII)
  float amount;            // pixels, negative to move closer
};

// A one-bit target: bit 7 of the first byte is the leftmost pixel, rows top
// down, pitch bytes apart. Drawing sets bits and never clears them; pixels
// outside width x height are not touched.
struct BitTarget {
  uint8_t *bits;
  int32_t pitch;
  int32_t width, height;
};

class GameFont {
 public:
  // Null when no face at all can be opened (no fonts installed).
  static std::unique_ptr<GameFont> Open(const GameFontRequest &request);
  virtual ~GameFont() = default;

  virtual const GameFontMetrics &Metrics() const = 0;
  // The text's advance (italic text not widened) and the cell height, as
  // measured without rotation.
  virtual void Extent(std::string_view cp932, int32_t *cx, int32_t *cy) = 0;
  // Widths of the characters first..last (ASCII codes); false when the
  // face cannot give them.
  virtual bool AbcWidths(uint32_t first, uint32_t last, AbcWidth *out) = 0;
  virtual std::vector<KerningPair> KerningPairs() = 0;
  // Draws the text with the top-left corner of its unturned cell at (x, y)
  // (the baseline turned about that corner), underline and strike-out
  // included. Rendered glyphs are kept, so drawing the same text again
  // costs only the copies.
  virtual void Draw(std::string_view cp932, int32_t x, int32_t y, const BitTarget &target) = 0;
};
