// The loops of rotated copies. A destination row is walked with the source
// position (u, v) in 16.16 fixed point; only the run of columns whose
// position is readable is visited, found per row with exact integer
// arithmetic, so no sample can fall outside the source whatever the scale.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <vector>

#include "graphics/kernel_tables.h"
#include "graphics/parallel_rows.h"

// The columns of a row whose source position lies in [uLo, uHi) x [vLo, vHi);
// false when there are none. *u and *v receive the position of the first.
inline bool RowSpan(const BlitJob &job, int32_t row, int64_t uLo, int64_t uHi, int64_t vLo, int64_t vHi, int32_t *first,
                    int32_t *last, int64_t *u, int64_t *v) {
  const __int128 rowU = job.u + static_cast<__int128>(row) * job.rowU;
  const __int128 rowV = job.v + static_cast<__int128>(row) * job.rowV;
  int32_t uFirst, uLast, vFirst, vLast;
  SpanInside(rowU, job.columnU, uLo, uHi, job.width, &uFirst, &uLast);
  SpanInside(rowV, job.columnV, vLo, vHi, job.width, &vFirst, &vLast);
  *first = std::max(uFirst, vFirst);
  *last = std::min(uLast, vLast);
  if (*first >= *last) return false;
  *u = static_cast<int64_t>(rowU + static_cast<__int128>(*first) * job.columnU);
  *v = static_cast<int64_t>(rowV + static_cast<__int128>(*first) * job.columnV);
  return true;
}

// Nearest sampling: the pixel (u >> 16, v >> 16) when it lies in the area.
template <int Mode, int S, int D, bool Masked>
struct NearestLoop {
  static void Run(const BlitJob &job) {
    const KernelState &k = *job.state;
    const PlaneRect &a = job.area;
    ForEachRow(job.height, job.width, [&](int32_t row) {
      int32_t first, last;
      int64_t u, v;
      if (!RowSpan(job, row, int64_t{a.left} * 65536, int64_t{a.right} * 65536, int64_t{a.top} * 65536,
                   int64_t{a.bottom} * 65536, &first, &last, &u, &v))
        return;
      uint8_t *d = job.destination + row * job.destinationStep + static_cast<intptr_t>(first) * D;
      for (int32_t i = first; i < last; ++i, d += D, u += job.columnU, v += job.columnV) {
        const int32_t x = static_cast<int32_t>(u >> 16), y = static_cast<int32_t>(v >> 16);
        const NearestTexel<S> texel{job.source->Row(y) + static_cast<intptr_t>(x) * S, &k};
        if constexpr (Masked)
          ModeOp<Mode>::template Apply<S, D>(d, MaskedTexel<NearestTexel<S>>{texel, job.mask->Row(y)[x]}, k);
        else
          ModeOp<Mode>::template Apply<S, D>(d, texel, k);
      }
    });
  }
};

// One bilinear step on 16-bit lanes: (a * (256 - f) + b * f + 128) >> 8,
// which never leaves 16 bits.
inline __m128i Lerp16(__m128i a, __m128i b, uint32_t f) {
  const __m128i weighted = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<int16_t>(256 - f))),
                                         _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<int16_t>(f))));
  return _mm_srli_epi16(_mm_add_epi16(weighted, _mm_set1_epi16(128)), 8);
}

inline int Lerp(int a, int b, uint32_t f) {
  return (a * static_cast<int>(256 - f) + b * static_cast<int>(f) + 128) >> 8;
}

// The bilinear mix of four colours (0xAARRGGBB), mixed down the columns by
// fv, then along the row by fu, each step rounded.
inline uint32_t Bilinear(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t fu, uint32_t fv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(c00)), _mm_cvtsi32_si128(static_cast<int>(c01))), zero);
  const __m128i bottom = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(c10)), _mm_cvtsi32_si128(static_cast<int>(c11))), zero);
  const __m128i columns = Lerp16(top, bottom, fv);  // left column in the low half, right in the high
  const __m128i row = Lerp16(columns, _mm_unpackhi_epi64(columns, columns), fu);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(row, zero)));
}

// A source position between four pixels, mixed bilinearly by the 8-bit
// fractions of the position. Samples outside the area were moved to their
// neighbour inside; for 32-bit sources they count with alpha 0, so edges
// fade out over one pixel.
template <int S>
struct FilteredTexel {
  static constexpr bool kExact = false;
  static constexpr bool kMasked = false;
  const uint8_t *p[4];  // (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)
  uint32_t fu, fv;
  uint32_t outside;  // bit i: sample i lies outside the area
  const KernelState *k;

  uint32_t Raw() const { return PixelFormat<S>::Raw(p[0]); }
  uint32_t Sample(int i) const {
    const uint32_t c = PixelFormat<S>::Color(PixelFormat<S>::Raw(p[i]), k->sourceColors);
    return S == 4 ? c & ~((0u - (outside >> i & 1)) & 0xFF000000) : c;
  }
  uint32_t Rgba() const { return Bilinear(Sample(0), Sample(1), Sample(2), Sample(3), fu, fv); }
  uint8_t Value() const {
    if constexpr (S == 1)
      return static_cast<uint8_t>(Lerp(Lerp(p[0][0], p[2][0], fv), Lerp(p[1][0], p[3][0], fv), fu));
    else if constexpr (S == 4)
      return ByteOf(Rgba(), 3);
    else
      return 255;
  }
};

// A 32-bit texel whose mix is already done.
struct MixedTexel {
  static constexpr bool kExact = false;
  static constexpr bool kMasked = false;
  uint32_t color;
  const uint8_t *nearest;  // the sample at (x, y)

  uint32_t Raw() const { return PixelFormat<4>::Raw(nearest); }
  uint32_t Rgba() const { return color; }
  uint8_t Value() const { return ByteOf(color, 3); }
};

// Where a column (or row) of a filtered copy samples: the two source
// columns, clamped into the area, the fraction, and the outside bits.
struct FilterStep {
  int32_t first, second;
  uint32_t fraction;
  uint32_t outside;
};

// lo and hi: the area's edges along the axis; firstBits and secondBits the
// samples of the first and the second column (row).
inline FilterStep StepAt(int64_t position, int32_t lo, int32_t hi, uint32_t firstBits, uint32_t secondBits) {
  FilterStep step{static_cast<int32_t>(position >> 16), static_cast<int32_t>(position >> 16) + 1,
                  static_cast<uint32_t>(position >> 8) & 255, 0};
  if (step.first < lo) step.first = lo, step.outside |= firstBits;
  if (step.second >= hi) step.second = hi - 1, step.outside |= secondBits;
  return step;
}

// A column of a 32-bit filtered row: its two source columns, the weights
// of the step along the row (the left column's four channels, then the
// right's) and the alpha lanes kept (none of a column outside the area).
struct alignas(16) MixStep {
  __m128i weights;
  __m128i alphaMask;
  int32_t left, right;
};

inline MixStep MixStepOf(const FilterStep &x) {
  const int16_t keepLeft = (x.outside & 0b0101) != 0 ? 0 : -1, keepRight = (x.outside & 0b1010) != 0 ? 0 : -1;
  const int16_t w = static_cast<int16_t>(x.fraction), inverse = static_cast<int16_t>(256 - x.fraction);
  return {_mm_set_epi16(w, w, w, w, inverse, inverse, inverse, inverse),
          _mm_set_epi16(keepRight, -1, -1, -1, keepLeft, -1, -1, -1), x.first, x.second};
}

// The two passes of a filtered 32-bit row: count source columns mixed down
// by fv into four 16-bit channels each (mixed needs room for count + 1),
// alpha dropped from a row outside the area; then each step's pair of mixed
// columns along the row into a 32-bit pixel at out.
void MixColumns(uint64_t *mixed, const uint8_t *top, const uint8_t *bottom, int32_t count, uint32_t fv, bool topOutside,
                bool bottomOutside);
void MixAlongRow(uint8_t *out, const uint64_t *mixed, int32_t lo, const MixStep *steps, size_t count);

template <int Mode, int S, int D, bool Masked>
struct FilterLoop {
  static FilteredTexel<S> Texel(const BlitJob &job, const FilterStep &x, const FilterStep &y, const uint8_t *top,
                                const uint8_t *bottom) {
    return {{top + static_cast<intptr_t>(x.first) * S, top + static_cast<intptr_t>(x.second) * S,
             bottom + static_cast<intptr_t>(x.first) * S, bottom + static_cast<intptr_t>(x.second) * S},
            x.fraction,
            y.fraction,
            x.outside | y.outside,
            job.state};
  }

  static void Pixel(uint8_t *d, const BlitJob &job, const FilterStep &x, const FilterStep &y, const uint8_t *top,
                    const uint8_t *bottom) {
    const KernelState &k = *job.state;
    const FilteredTexel<S> texel = Texel(job, x, y, top, bottom);
    if constexpr (Masked) {
      // The mask stands in for alpha, so it fades at the edges as alpha does.
      const uint8_t *maskTop = job.mask->Row(y.first), *maskBottom = job.mask->Row(y.second);
      uint32_t m[4] = {maskTop[x.first], maskTop[x.second], maskBottom[x.first], maskBottom[x.second]};
      for (int i = 0; i < 4; ++i)
        if ((texel.outside >> i & 1) != 0) m[i] = 0;
      const int mask = Lerp(Lerp(m[0], m[2], y.fraction), Lerp(m[1], m[3], y.fraction), x.fraction);
      ModeOp<Mode>::template Apply<S, D>(d, MaskedTexel<FilteredTexel<S>>{texel, static_cast<uint8_t>(mask)}, k);
    } else {
      ModeOp<Mode>::template Apply<S, D>(d, texel, k);
    }
  }

  // A row of a copy that is not turned, from a 32-bit source: the same mix
  // as Pixel, done as a pass down the source columns the row uses, then one
  // step along the row per pixel.
  static void MixRow(uint8_t *d, const BlitJob &job, const std::vector<MixStep> &columns, int32_t lo, int32_t hi,
                     const FilterStep &y, const uint8_t *top, const uint8_t *bottom) {
    thread_local std::vector<uint64_t> mixed;
    mixed.resize(static_cast<size_t>(hi - lo + 2));
    MixColumns(mixed.data(), top + static_cast<intptr_t>(lo) * 4, bottom + static_cast<intptr_t>(lo) * 4, hi - lo + 1,
               y.fraction, (y.outside & 0b0011) != 0, (y.outside & 0b1100) != 0);
    if constexpr (Mode == kModeCopy && D == 4) {
      MixAlongRow(d, mixed.data(), lo, columns.data(), columns.size());
      return;
    }
    thread_local std::vector<uint32_t> colors;
    colors.resize(columns.size());
    uint8_t *mixedRow = reinterpret_cast<uint8_t *>(colors.data());
    MixAlongRow(mixedRow, mixed.data(), lo, columns.data(), columns.size());
    const KernelState &k = *job.state;
    if constexpr (Mode == kModeAlpha && D == 4) {
      AlphaRow32(d, mixedRow, static_cast<int32_t>(colors.size()), k);
    } else if constexpr (Mode == kModeAlpha && D == 3) {
      AlphaRow24(d, mixedRow, static_cast<int32_t>(colors.size()), k);
    } else {
      for (size_t i = 0; i < colors.size(); ++i, d += D)
        ModeOp<Mode>::template Apply<S, D>(d, MixedTexel{colors[i], top + static_cast<intptr_t>(columns[i].left) * 4},
                                           k);
    }
  }

  static void Run(const BlitJob &job) {
    const PlaneRect &a = job.area;
    const int64_t uLo = (int64_t{a.left} - 1) * 65536, uHi = int64_t{a.right} * 65536;
    const int64_t vLo = (int64_t{a.top} - 1) * 65536, vHi = int64_t{a.bottom} * 65536;
    if (job.columnV == 0 && job.rowU == 0) {
      // Not turned: the columns sample the same source columns on every row.
      int32_t first, last;
      SpanInside(job.u, job.columnU, uLo, uHi, job.width, &first, &last);
      if (first >= last) return;
      std::vector<FilterStep> columns(static_cast<size_t>(last - first));
      for (int32_t i = first; i < last; ++i)
        columns[i - first] = StepAt(static_cast<int64_t>(job.u + static_cast<__int128>(i) * job.columnU), a.left,
                                    a.right, 0b0101, 0b1010);
      [[maybe_unused]] std::vector<MixStep> steps;
      [[maybe_unused]] int32_t lo = 0, hi = 0;
      if constexpr (S == 4 && !Masked) {
        steps.reserve(columns.size());
        for (const FilterStep &x : columns) steps.push_back(MixStepOf(x));
        lo = std::min(columns.front().first, columns.back().first);
        hi = std::max(columns.front().second, columns.back().second);
      }
      ForEachRow(job.height, job.width, [&](int32_t row) {
        const __int128 v = job.v + static_cast<__int128>(row) * job.rowV;
        if (v < vLo || v >= vHi) return;
        const FilterStep y = StepAt(static_cast<int64_t>(v), a.top, a.bottom, 0b0011, 0b1100);
        const uint8_t *top = job.source->Row(y.first), *bottom = job.source->Row(y.second);
        uint8_t *d = job.destination + row * job.destinationStep + static_cast<intptr_t>(first) * D;
        if constexpr (S == 4 && !Masked)
          MixRow(d, job, steps, lo, hi, y, top, bottom);
        else
          for (const FilterStep &x : columns) Pixel(d, job, x, y, top, bottom), d += D;
      });
      return;
    }
    ForEachRow(job.height, job.width, [&](int32_t row) {
      int32_t first, last;
      int64_t u, v;
      if (!RowSpan(job, row, uLo, uHi, vLo, vHi, &first, &last, &u, &v)) return;
      uint8_t *d = job.destination + row * job.destinationStep + static_cast<intptr_t>(first) * D;
      if constexpr (S == 4 && !Masked && Mode == kModeAlpha && D >= 3) {
        // Mixed first, then composited as a row, as the unturned rows are.
        thread_local std::vector<uint32_t> colors;
        colors.resize(static_cast<size_t>(last - first));
        for (uint32_t &c : colors) {
          const FilterStep x = StepAt(u, a.left, a.right, 0b0101, 0b1010);
          const FilterStep y = StepAt(v, a.top, a.bottom, 0b0011, 0b1100);
          c = Texel(job, x, y, job.source->Row(y.first), job.source->Row(y.second)).Rgba();
          u += job.columnU, v += job.columnV;
        }
        const auto *mixed = reinterpret_cast<const uint8_t *>(colors.data());
        if constexpr (D == 4)
          AlphaRow32(d, mixed, last - first, *job.state);
        else
          AlphaRow24(d, mixed, last - first, *job.state);
        return;
      }
      for (int32_t i = first; i < last; ++i, d += D, u += job.columnU, v += job.columnV) {
        const FilterStep x = StepAt(u, a.left, a.right, 0b0101, 0b1010);
        const FilterStep y = StepAt(v, a.top, a.bottom, 0b0011, 0b1100);
        Pixel(d, job, x, y, job.source->Row(y.first), job.source->Row(y.second));
      }
    });
  }
};
