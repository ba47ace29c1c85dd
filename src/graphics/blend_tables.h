// The byte tables the pixel kernels compute with, built once at start-up and
// read-only afterwards, so any worker thread may read them.
#pragma once

#include <cstdint>

inline constexpr int kBlendTables = 14;

enum BlendOperation : uint8_t {
  kBlendNormal, kBlendAdd, kBlendSubtract, kBlendMultiply, kBlendDivide, kBlendScreen, kBlendOverlay,
  kBlendSoftLight, kBlendHardLight, kBlendDodge, kBlendBurn, kBlendLighten, kBlendDarken, kBlendXor,
};

// BlendTable[op][a][b]: a the first operand (source or tint), b the second.
extern uint8_t BlendTable[kBlendTables][256][256];
// The weight of a source of opacity e laid over a destination of alpha b.
extern uint8_t OverWeight[256][256];
// X1R5G5B5 pixel -> 0x00RRGGBB, each channel c widened to c * 255 / 31.
extern uint32_t Rgb15Table[32768];

// Idempotent; also builds the shared sine table.
void BuildBlendTables();

// a * x / 255, truncated.
inline uint8_t Mul(uint8_t a, uint8_t x) { return BlendTable[kBlendMultiply][a][x]; }
// A weighted mix of x and d that cannot exceed 255.
inline uint8_t Mix(uint8_t a, uint8_t x, uint8_t d) { return Mul(a, x) + Mul(255 - a, d); }
// The new alpha of an over-composite.
inline uint8_t ScreenAlpha(uint8_t e, uint8_t b) { return BlendTable[kBlendScreen][e][b]; }

inline uint16_t PackRgb15(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F));
}
