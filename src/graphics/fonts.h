// The 32 font slots scripts describe with FontSpec records, each thread's
// current slot, and the text they draw into planes (font_list ... gtextf).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/game_fonts.h"

inline constexpr int kFontSlots = 32;

// Bits of FontSpec::style.
inline constexpr int32_t kStyleBold = 1 << 0;
inline constexpr int32_t kStyleItalic = 1 << 1;
inline constexpr int32_t kStyleUnderline = 1 << 2;
inline constexpr int32_t kStyleStrikeOut = 1 << 3;
inline constexpr int32_t kStyleSmooth = 1 << 4;

// The 48-byte record scripts exchange with font_set and font_get.
struct FontSpec {
  char face[32];     // zero-terminated
  int32_t height;    // as the Windows font height: negative character height, positive cell height
  int32_t rotation;  // tenths of a degree, counter-clockwise
  int32_t style;
  int32_t weight;  // 0 or less: 400
};
static_assert(sizeof(FontSpec) == 48);

struct FontSlot {
  std::unique_ptr<GameFont> font;  // made lazily from the record
  FontSpec record;
  bool changed;
  int32_t madeHeight;  // the height the font was made at (8 times the record's when smooth)
  AbcWidth widths[128];        // in units of the made height
  std::vector<float> kerning;  // 128 x 128 in units of the made height; empty: the face has no pairs
};

// Session start: every slot "Meiryo", height 16, no font made; the scratch
// plane forgotten. Session end: every font and table freed.
void ResetFonts();
void ReleaseFonts();

// The slot with its font made for its record, or null for a bad number or a
// font that cannot be made.
FontSlot *ReadyFont(int32_t slot);

// The calling script thread's current slot (0 for a thread that chose none).
int32_t CurrentFontSlot();

void BindFontBuiltins();  // font_list ... font_kern
void BindTextBuiltins();  // gtext, gtextf
