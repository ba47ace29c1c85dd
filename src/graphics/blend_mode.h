// The blend mode record that gcopy, gblit, gblita and sprites take, and its
// preparation into the form the pixel kernels run with.
//
// Preparation folds the record's degenerate settings into simpler modes
// (constant alpha 255 is a copy, an unknown blend operation is constant
// alpha, a tint of strength 0 is plain alpha) so that each kernel handles
// exactly one behaviour.
#pragma once

#include <cstdint>

inline constexpr int kBlendModes = 13;

enum BlendModeNumber : uint8_t {
  kModeCopy,
  kModeSourceKey,
  kModeDestinationKey,
  kModeConstantAlpha,
  kModeBlend,
  kModeAlpha,
  kModeTintedAlpha,
  kModeThreshold,
  kModeSoftThreshold,
  kModeChannelCopy,
  kModeAlphaCopy,
  kModeColoredCoverage,
  kModeTintedGrey,
};

// The 12-byte record in script memory; all zero (mode 0) when a script
// passes a null pointer.
struct BlendMode {
  uint8_t mode = 0;
  uint8_t operation = 0;  // blend table (4, 6, 11, 12); channel selectors (9)
  uint8_t alpha = 0;      // also the threshold of 7 and 8
  uint8_t strength = 0;   // tint strength (6, 12); window width (7, 8)
  uint32_t key = 0;       // colour key (1, 2); destination byte mask (9)
  uint32_t color = 0;     // tint colour (6, 11, 12)
};
static_assert(sizeof(BlendMode) == 12);

struct PreparedMode {
  uint8_t mode = 0;
  bool masked = false;  // modes 5 to 8 with the source's mask plane in place of its alpha
  uint8_t operation = 0;
  uint8_t alpha = 0;
  uint8_t strength = 0;
  uint32_t key = 0;
  uint32_t color = 0;
  const uint8_t (*table)[256] = nullptr;  // the selected blend table
};

// False when the call must return 0: a mode above 12, an alpha of 0 in the
// modes that draw with it, or channel copy with an empty byte mask.
bool PrepareBlendMode(const BlendMode &record, bool sourceHasMask, PreparedMode *prepared);

// The soft threshold's opacity per alpha: 255 below the threshold, 0 from
// threshold + width on, falling linearly between.
void BuildThresholdRamp(uint8_t threshold, uint8_t width, uint8_t ramp[256]);
