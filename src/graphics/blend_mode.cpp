// Blend mode preparation and the soft threshold ramp.
#include "graphics/blend_mode.h"

#include <algorithm>

#include "graphics/blend_tables.h"

namespace {

// The modes that draw using the record's alpha. PrepareBlendMode rejects any of them whose alpha
// is 0. Every other mode accepts any alpha.
bool DrawsWithAlpha(uint8_t mode) {
  switch (mode) {
    case kModeConstantAlpha:
    case kModeBlend:
    case kModeAlpha:
    case kModeTintedAlpha:
    case kModeThreshold:
    case kModeSoftThreshold:
    case kModeColoredCoverage:
    case kModeTintedGrey:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Copies the record's fields and then folds degenerate settings, writing *prepared only on
// success. For example, mode 4 with operation 20 has no table, so it becomes constant alpha. At
// alpha 255 that then becomes a copy.
bool PrepareBlendMode(const BlendMode &record, bool sourceHasMask, PreparedMode *prepared) {
  if (record.mode >= kBlendModes) return false;
  if (record.alpha == 0 && DrawsWithAlpha(record.mode)) return false;
  PreparedMode p;
  p.mode = record.mode;
  p.operation = record.operation;
  p.alpha = record.alpha;
  p.strength = record.strength;
  p.key = record.key;
  p.color = record.color;
  switch (p.mode) {
    case kModeBlend:
      if (p.operation < kBlendTables)
        p.table = BlendTable[p.operation];
      else
        p.mode = kModeConstantAlpha;
      break;
    case kModeTintedAlpha:
      if (p.strength == 0 || p.operation >= kBlendTables)
        p.mode = kModeAlpha;
      else
        p.table = BlendTable[p.operation];
      break;
    case kModeChannelCopy:
      // Channel copy with a byte mask of 0 would write no byte, so the call is refused.
      if (p.key == 0) return false;
      break;
    case kModeColoredCoverage:
    case kModeTintedGrey:
      // An out-of-range operation keeps modes 11 and 12 as they are and uses table 0.
      if (p.operation >= kBlendTables) p.operation = 0;
      p.table = BlendTable[p.operation];
      break;
    default:
      break;
  }
  // After the blend fallback, so that an unknown operation at alpha 255 copies.
  if (p.mode == kModeConstantAlpha && p.alpha == 255) p.mode = kModeCopy;
  // The check relies on the enum order: modes 5 to 8 are alpha, tinted alpha, threshold and soft
  // threshold.
  p.masked = sourceHasMask && p.mode >= kModeAlpha && p.mode <= kModeSoftThreshold;
  *prepared = p;
  return true;
}

// Example with threshold 100 and width 4: entries 0 to 100 are 255, 101 is 192, 102 is 128, 103 is
// 64, and 104 onward is 0. Width 0 gives a hard step at the threshold. threshold + width is
// computed in int, so it can reach 510 without wrapping.
void BuildThresholdRamp(uint8_t threshold, uint8_t width, uint8_t ramp[256]) {
  for (int i = 0; i < 256; ++i) {
    int value;
    if (i < threshold)
      value = 255;
    else if (i >= threshold + width)
      value = 0;
    else
      value = 255 - 255 * (i - threshold) / width;  // width > 0 here: the range above is empty otherwise
    ramp[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  }
}
