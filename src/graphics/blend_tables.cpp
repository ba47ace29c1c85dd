// The kernels' byte tables.
#include "graphics/blend_tables.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "runtime/lookup_tables.h"

// Fourteen 64 KiB tables, built by Build and read by the kernels through Mul, Mix and ScreenAlpha.
uint8_t BlendTable[kBlendTables][256][256];
uint8_t OverWeight[256][256];
uint32_t Rgb15Table[32768];

namespace {

// s is the source and d is the destination, both scaled to 0..1. The result is truncated when
// scaled back to 0..255. For example, a = 255 and b = 0 gives r = 0, so the result is 0.
int SoftLight(int a, int b) {
  const double s = a / 255.0, d = b / 255.0;
  const double r = (d - d * d) * (2 * s - 1);
  double result;
  if (s < 0.5)
    result = d + r;
  else if (d <= 32.0 / 255.0)
    result = d + (3 - 8 * d) * r;
  else
    result = d + (std::sqrt(d) - d) * (2 * s - 1);
  return static_cast<int>(result * 255);
}

// Any op past kBlendDarken, including kBlendXor, falls to the xor default. For Dodge, a + b < 256
// keeps 255 - a above b, so the result stays below 255. For Burn, a + b ≥ 255 keeps 255 - b ≤ a,
// so the result stays at or above 0.
int Blend(int op, int a, int b) {
  switch (op) {
    case kBlendNormal: return a;
    case kBlendAdd: return std::min(a + b, 255);
    case kBlendSubtract: return std::max(b - a, 0);
    case kBlendMultiply: return a * b / 255;
    case kBlendDivide: return a == 0 ? 255 : std::min(255 * b / a, 255);
    case kBlendScreen: return 255 - (255 - a) * (255 - b) / 255;
    case kBlendOverlay: return b <= 127 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
    case kBlendSoftLight: return SoftLight(a, b);
    case kBlendHardLight: return a <= 127 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
    case kBlendDodge: return a + b >= 256 ? 255 : b == 0 ? 0 : 255 * b / (255 - a);
    case kBlendBurn: return a + b <= 254 ? 0 : a == 0 ? 255 : 255 - 255 * (255 - b) / a;
    case kBlendLighten: return std::max(a, b);
    case kBlendDarken: return std::min(a, b);
    default: return a ^ b;
  }
}

// (e / 255) / (b / 255) = x, weight x / (x + 1 - e / 255) * 255, worked out
// in integers: in floating point x + 1 - 1 is not always x, which would turn
// a full-opacity source into 254.
int Over(int e, int b) {
  // A transparent destination takes the source whole. For example, e = 128 and b = 128 gives
  // 8323200 / 48896 = 170.
  if (b == 0) return 255;
  return std::min(65025 * e / (255 * e + b * (255 - e)), 255);
}

// 31 widens to 255 and 16 to 131.
int Widen5(int c) { return c * 255 / 31; }

void Build() {
  for (int op = 0; op < kBlendTables; ++op)
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) BlendTable[op][a][b] = static_cast<uint8_t>(Blend(op, a, b));
  for (int e = 0; e < 256; ++e)
    for (int b = 0; b < 256; ++b) OverWeight[e][b] = static_cast<uint8_t>(Over(e, b));
  // Red is in bits 10 to 14, green in 5 to 9, and blue in 0 to 4.
  for (int p = 0; p < 32768; ++p)
    Rgb15Table[p] = static_cast<uint32_t>(Widen5(p >> 10 & 31) << 16 | Widen5(p >> 5 & 31) << 8 | Widen5(p & 31));
}

}  // namespace

// call_once builds the tables a single time, even when callers race. BuildLookupTables lies
// outside the flag and runs on each call.
void BuildBlendTables() {
  static std::once_flag once;
  std::call_once(once, Build);
  BuildLookupTables();
}
