// The per-pixel half of the copy and blit kernels: pixel formats, source
// samples (texels) and the thirteen blend modes, all templates that the
// kernel loops (copy_kernels.cpp, blit_kernels.cpp, filter_kernels.cpp)
// instantiate once per (mode, source bytes, destination bytes).
//
// Colours travel packed as 0xAARRGGBB, the byte order of a 32-bit pixel;
// pixels without alpha read as opaque. Every multiplication by an alpha and
// every blend operation is a lookup in the byte tables, and the format is a
// template argument, so the inner loops never branch on it.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/blend_mode.h"
#include "graphics/blend_tables.h"
#include "graphics/palette.h"
#include "graphics/plane.h"

// What a kernel needs besides the pixels, set up once per call.
struct KernelState {
  const uint8_t *mulAlpha;         // MulTable row of the alpha byte
  const uint8_t *mulAlphaInverse;  // ... of 255 - alpha
  const uint8_t *mulStrength;
  const uint8_t *mulStrengthInverse;
  const uint8_t *tintRows[3];  // rows of the selected blend table for the tint's blue, green, red
  const uint8_t (*table)[256];
  uint8_t alpha;
  uint8_t threshold;
  uint8_t width;
  uint8_t selectors[4];  // channel copy: source channel of each destination channel
  uint32_t byteMask;     // channel copy: destination bytes stored
  uint32_t sourceKey;    // the key in the source's pixel format
  uint32_t destinationKey;
  uint32_t sourceColors[256];  // 8-bit planes: index -> 0xFFRRGGBB, black past the plane's table
  uint32_t destinationColors[256];
  uint8_t indexMap[256];  // 8-bit to 8-bit copies: the index itself, or its colour mapped back
  uint8_t ramp[256];      // soft threshold
};

// Byte i of a packed colour: 0 blue, 1 green, 2 red, 3 alpha.
inline uint8_t ByteOf(uint32_t color, int i) { return static_cast<uint8_t>(color >> (8 * i)); }

inline const uint8_t *MulRow(uint8_t a) { return BlendTable[kBlendMultiply][a]; }

// mix(a, x, d) on the three colour channels; the alpha byte is d's.
inline uint32_t MixColor(const uint8_t *mulA, const uint8_t *mulInverse, uint32_t x, uint32_t d) {
  uint32_t out = d & 0xFF000000;
  for (int i = 0; i < 3; ++i) out |= uint32_t(mulA[ByteOf(x, i)] + mulInverse[ByteOf(d, i)]) << (8 * i);
  return out;
}

inline uint32_t MixColor(uint8_t a, uint32_t x, uint32_t d) { return MixColor(MulRow(a), MulRow(255 - a), x, d); }

template <int Bytes>
struct PixelFormat;

// Palette index; colours through a colour table, back through InverseColorMap.
template <>
struct PixelFormat<1> {
  static uint32_t Raw(const uint8_t *p) { return p[0]; }
  static void StoreRaw(uint8_t *p, uint32_t v) { p[0] = static_cast<uint8_t>(v); }
  static uint32_t Color(uint32_t raw, const uint32_t *colors) { return colors[raw]; }
  static uint32_t KeyBits(uint32_t raw) { return raw; }
  static void StoreColor(uint8_t *p, uint32_t c) { p[0] = InverseColorMap[ColorMapIndex(c)]; }
  static void StoreColorAlpha(uint8_t *p, uint32_t c) { StoreColor(p, c); }
};

// X1R5G5B5; bit 15 is not part of the colour.
template <>
struct PixelFormat<2> {
  static uint32_t Raw(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static void StoreRaw(uint8_t *p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
  static uint32_t Color(uint32_t raw, const uint32_t *) { return Rgb15Table[raw & 0x7FFF] | 0xFF000000; }
  static uint32_t KeyBits(uint32_t raw) { return raw & 0x7FFF; }
  static void StoreColor(uint8_t *p, uint32_t c) { StoreRaw(p, PackRgb15(c)); }
  static void StoreColorAlpha(uint8_t *p, uint32_t c) { StoreColor(p, c); }
};

template <>
struct PixelFormat<3> {
  static uint32_t Raw(const uint8_t *p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }
  static void StoreRaw(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
  static uint32_t Color(uint32_t raw, const uint32_t *) { return raw | 0xFF000000; }
  static uint32_t KeyBits(uint32_t raw) { return raw; }
  static void StoreColor(uint8_t *p, uint32_t c) { StoreRaw(p, c); }
  static void StoreColorAlpha(uint8_t *p, uint32_t c) { StoreRaw(p, c); }
};

// Blue, green, red, alpha; colour stores keep the destination's alpha.
template <>
struct PixelFormat<4> {
  static uint32_t Raw(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void StoreRaw(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
  static uint32_t Color(uint32_t raw, const uint32_t *) { return raw; }
  static uint32_t KeyBits(uint32_t raw) { return raw & 0xFFFFFF; }
  static void StoreColor(uint8_t *p, uint32_t c) { PixelFormat<3>::StoreRaw(p, c); }
  static void StoreColorAlpha(uint8_t *p, uint32_t c) { StoreRaw(p, c); }
};

template <int D>
uint32_t DestinationColor(const uint8_t *d, const KernelState &k) {
  return PixelFormat<D>::Color(PixelFormat<D>::Raw(d), k.destinationColors);
}

// A source pixel read at one position. Texels offer the raw pixel, its
// colour with alpha, and its value (the index of an 8-bit pixel, the alpha
// of a 32-bit one), which the coverage modes read.
template <int S>
struct NearestTexel {
  static constexpr bool kExact = true;
  static constexpr bool kMasked = false;
  const uint8_t *p;
  const KernelState *k;

  uint32_t Raw() const { return PixelFormat<S>::Raw(p); }
  uint32_t Rgba() const { return PixelFormat<S>::Color(Raw(), k->sourceColors); }
  uint8_t Value() const { return S == 1 ? p[0] : S == 4 ? p[3] : 255; }
};

// A texel whose alpha is the mask plane's byte.
template <class Texel>
struct MaskedTexel {
  static constexpr bool kExact = Texel::kExact;
  static constexpr bool kMasked = true;
  Texel texel;
  uint8_t mask;

  uint32_t Raw() const { return texel.Raw(); }
  uint32_t Rgba() const { return (texel.Rgba() & 0xFFFFFF) | uint32_t{mask} << 24; }
  uint8_t Value() const { return mask; }
};

// Copies the source's colour: same formats copy the pixel as it is (a 32-bit
// pixel with its alpha), 8-bit to 8-bit copies the index (or its colour mapped
// back), other pairs convert and keep the destination's alpha.
template <int S, int D, class T>
void CopyColor(uint8_t *d, const T &t, const KernelState &k) {
  if constexpr (S == 1 && D == 1)
    d[0] = k.indexMap[t.Raw()];
  else if constexpr (S == D && T::kExact)
    PixelFormat<D>::StoreRaw(d, t.Raw());
  else if constexpr (S == 4 && D == 4)
    PixelFormat<4>::StoreColorAlpha(d, t.Rgba());
  else
    PixelFormat<D>::StoreColor(d, t.Rgba());
}

// The threshold modes' copy: the colour, not the alpha; between 8-bit planes
// the index, as every copy of indices takes it.
template <int S, int D, class T>
void CopyColorOnly(uint8_t *d, const T &t, uint32_t s, const KernelState &k) {
  if constexpr (S == 1 && D == 1)
    d[0] = k.indexMap[t.Raw()];
  else
    PixelFormat<D>::StoreColor(d, s);
}

// Lays colour t over the pixel dd at d with opacity e.
template <int D>
void CompositeOver(uint8_t *d, uint32_t dd, uint32_t t, uint8_t e) {
  if (e == 0) return;
  if (e == 255) {
    PixelFormat<D>::StoreColorAlpha(d, t | 0xFF000000);
  } else if constexpr (D == 4) {
    const uint8_t dA = ByteOf(dd, 3);
    const uint32_t out = MixColor(OverWeight[e][dA], t, dd);
    PixelFormat<4>::StoreRaw(d, (out & 0xFFFFFF) | uint32_t{ScreenAlpha(e, dA)} << 24);
  } else {
    PixelFormat<D>::StoreColor(d, MixColor(e, t, dd));
  }
}

template <int D>
void Composite(uint8_t *d, uint32_t t, uint8_t e, const KernelState &k) {
  if (e == 0) return;
  CompositeOver<D>(d, e == 255 ? 0 : DestinationColor<D>(d, k), t, e);
}

// The modes. Apply<S, D>(d, texel, state) draws one pixel.
template <int Mode>
struct ModeOp;

template <>
struct ModeOp<kModeCopy> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    CopyColor<S, D>(d, t, k);
  }
};

template <>
struct ModeOp<kModeSourceKey> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    if (PixelFormat<S>::KeyBits(t.Raw()) != k.sourceKey) CopyColor<S, D>(d, t, k);
  }
};

template <>
struct ModeOp<kModeDestinationKey> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    if (PixelFormat<D>::KeyBits(PixelFormat<D>::Raw(d)) == k.destinationKey) CopyColor<S, D>(d, t, k);
  }
};

template <>
struct ModeOp<kModeConstantAlpha> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint32_t s = t.Rgba(), dd = DestinationColor<D>(d, k);
    const uint32_t out = MixColor(k.mulAlpha, k.mulAlphaInverse, s, dd);
    if constexpr (S == 4 && D == 4) {
      const uint32_t alpha = k.mulAlpha[ByteOf(s, 3)] + k.mulAlphaInverse[ByteOf(dd, 3)];
      PixelFormat<4>::StoreRaw(d, (out & 0xFFFFFF) | alpha << 24);
    } else {
      PixelFormat<D>::StoreColor(d, out);
    }
  }
};

template <>
struct ModeOp<kModeBlend> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint32_t s = t.Rgba();
    const uint8_t e = S == 4 ? k.mulAlpha[ByteOf(s, 3)] : k.alpha;
    if (e == 0) return;
    const uint32_t dd = DestinationColor<D>(d, k);
    uint32_t blended = 0;
    for (int i = 0; i < 3; ++i) blended |= uint32_t{k.table[ByteOf(s, i)][ByteOf(dd, i)]} << (8 * i);
    PixelFormat<D>::StoreColor(d, MixColor(e, blended, dd));
  }
};

// Sources without alpha (and without a mask) mix as constant alpha does.
template <>
struct ModeOp<kModeAlpha> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    if constexpr (S != 4 && !T::kMasked) {
      ModeOp<kModeConstantAlpha>::Apply<S, D>(d, t, k);
    } else {
      const uint32_t s = t.Rgba();
      Composite<D>(d, s, k.mulAlpha[ByteOf(s, 3)], k);
    }
  }
};

template <>
struct ModeOp<kModeTintedAlpha> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint32_t s = t.Rgba();
    const uint8_t e = k.mulAlpha[ByteOf(s, 3)];
    if (e == 0) return;
    uint32_t tinted = 0;
    for (int i = 0; i < 3; ++i) {
      const uint8_t c = ByteOf(s, i);
      tinted |= uint32_t(k.mulStrength[k.tintRows[i][c]] + k.mulStrengthInverse[c]) << (8 * i);
    }
    Composite<D>(d, tinted, e, k);
  }
};

template <>
struct ModeOp<kModeThreshold> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint32_t s = t.Rgba();
    if (static_cast<uint32_t>(ByteOf(s, 3)) - k.threshold <= k.width) CopyColorOnly<S, D>(d, t, s, k);
  }
};

template <>
struct ModeOp<kModeSoftThreshold> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint32_t s = t.Rgba();
    const uint8_t o = k.ramp[ByteOf(s, 3)];
    if (o == 255)
      CopyColorOnly<S, D>(d, t, s, k);
    else if (o != 0)
      PixelFormat<D>::StoreColor(d, MixColor(o, s, DestinationColor<D>(d, k)));
  }
};

template <>
struct ModeOp<kModeChannelCopy> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    constexpr int kChannels = D == 4 ? 4 : 3;
    const uint32_t s = t.Rgba(), dd = DestinationColor<D>(d, k);
    uint32_t mixed = 0;
    for (int i = 0; i < kChannels; ++i)
      mixed |= uint32_t(k.mulAlpha[ByteOf(s, k.selectors[i])] + k.mulAlphaInverse[ByteOf(dd, i)]) << (8 * i);
    PixelFormat<D>::StoreColorAlpha(d, (dd & ~k.byteMask) | (mixed & k.byteMask));
  }
};

// Pairs: 8 and 32-bit sources into 8 and 32-bit destinations.
template <>
struct ModeOp<kModeAlphaCopy> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    d[D == 4 ? 3 : 0] = k.mulAlpha[t.Value()];
  }
};

// 8-bit sources: the index is coverage.
template <>
struct ModeOp<kModeColoredCoverage> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint8_t e = k.mulAlpha[t.Value()];
    if (e == 0) return;
    const uint32_t dd = DestinationColor<D>(d, k);
    uint32_t blended = 0;
    for (int i = 0; i < 3; ++i) blended |= uint32_t{k.tintRows[i][ByteOf(dd, i)]} << (8 * i);
    CompositeOver<D>(d, dd, blended, e);
  }
};

template <>
struct ModeOp<kModeTintedGrey> {
  template <int S, int D, class T>
  static void Apply(uint8_t *d, const T &t, const KernelState &k) {
    const uint32_t s = t.Rgba();
    const uint8_t e = k.mulAlpha[ByteOf(s, 3)];
    if (e == 0) return;
    const uint8_t y =
        static_cast<uint8_t>((19595 * ByteOf(s, 2) + 38470 * ByteOf(s, 1) + 7471 * ByteOf(s, 0)) >> 16);
    uint32_t tinted = 0;
    for (int i = 0; i < 3; ++i)
      tinted |= uint32_t(k.mulStrength[k.tintRows[i][y]] + k.mulStrengthInverse[y]) << (8 * i);
    Composite<D>(d, tinted, e, k);
  }
};

// Which (mode, pair) has a kernel. Masked kernels exist for every pair.
constexpr bool KernelExists(int mode, int s, int d, bool masked) {
  if (masked) return true;
  switch (mode) {
    case kModeThreshold:
    case kModeSoftThreshold:
      return s == 4;
    case kModeAlphaCopy:
      return (s == 1 || s == 4) && (d == 1 || d == 4);
    case kModeColoredCoverage:
      return s == 1;
    default:
      return true;
  }
}

inline constexpr int kMaskedModes = 4;  // 5 to 8
inline constexpr int kFormatPairs = 16;

inline int FormatPair(int sourceBytes, int destinationBytes) { return (sourceBytes - 1) * 4 + destinationBytes - 1; }
