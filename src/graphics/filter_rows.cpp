// The two passes of filtered rows that are not turned, from 32-bit sources:
// down the source columns, then along the row. Four columns or pixels at a
// time on processors with AVX2, else two; the results are the same.
#include <immintrin.h>

#include "graphics/rotated_loops.h"

namespace {

// Columns four at a time; returns how many it did.
__attribute__((target("avx2"))) int32_t MixColumnsWide(uint64_t *mixed, const uint8_t *top, const uint8_t *bottom,
                                                       int32_t count, uint32_t fv, __m128i topMask,
                                                       __m128i bottomMask) {
  const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(fv));
  const __m256i inverse = _mm256_set1_epi16(static_cast<int16_t>(256 - fv)), half = _mm256_set1_epi16(128);
  int32_t x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m256i upper =
        _mm256_cvtepu8_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(top + 4 * x)), topMask));
    const __m256i lower = _mm256_cvtepu8_epi16(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bottom + 4 * x)), bottomMask));
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(upper, inverse), _mm256_mullo_epi16(lower, weight));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mixed + x), _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8));
  }
  return x;
}

// Pixels four at a time while their columns are neighbours; returns how many it did.
__attribute__((target("avx2"))) size_t MixAlongRowWide(uint8_t *out, const uint64_t *mixed, int32_t lo,
                                                       const MixStep *steps, size_t count) {
  const __m256i half = _mm256_set1_epi16(128);
  size_t i = 0;
  for (; i + 4 <= count; i += 4, out += 16) {
    const MixStep *s = steps + i;
    if (s[0].right - s[0].left != 1 || s[1].right - s[1].left != 1 || s[2].right - s[2].left != 1 ||
        s[3].right - s[3].left != 1)
      break;
    auto pair = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(mixed + (s[k].left - lo))); };
    // Pixels 0 and 2 in one register, 1 and 3 in the other, so that the sums come out in order.
    const __m256i even =
        _mm256_mullo_epi16(_mm256_set_m128i(pair(2), pair(0)), _mm256_set_m128i(s[2].weights, s[0].weights));
    const __m256i odd =
        _mm256_mullo_epi16(_mm256_set_m128i(pair(3), pair(1)), _mm256_set_m128i(s[3].weights, s[1].weights));
    const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd));
    const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rounded, rounded), 0b1000);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(packed));
  }
  return i;
}

}  // namespace

void MixColumns(uint64_t *mixed, const uint8_t *top, const uint8_t *bottom, int32_t count, uint32_t fv, bool topOutside,
                bool bottomOutside) {
  const __m128i zero = _mm_setzero_si128(), noAlpha = _mm_set1_epi32(0x00FFFFFF), all = _mm_set1_epi32(-1);
  const __m128i topMask = topOutside ? noAlpha : all, bottomMask = bottomOutside ? noAlpha : all;
  int32_t x = CpuHasAvx2() ? MixColumnsWide(mixed, top, bottom, count, fv, topMask, bottomMask) : 0;
  for (; x < count; x += 2) {
    const uint8_t *t = top + static_cast<intptr_t>(x) * 4, *b = bottom + static_cast<intptr_t>(x) * 4;
    const bool pair = x + 1 < count;  // never read past the last column
    const __m128i upper = pair ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t))
                               : _mm_cvtsi32_si128(static_cast<int>(PixelFormat<4>::Raw(t)));
    const __m128i lower = pair ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b))
                               : _mm_cvtsi32_si128(static_cast<int>(PixelFormat<4>::Raw(b)));
    const __m128i column = Lerp16(_mm_unpacklo_epi8(_mm_and_si128(upper, topMask), zero),
                                  _mm_unpacklo_epi8(_mm_and_si128(lower, bottomMask), zero), fv);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(mixed + x), column);
  }
}

void MixAlongRow(uint8_t *out, const uint64_t *mixed, int32_t lo, const MixStep *steps, size_t count) {
  size_t i = CpuHasAvx2() ? MixAlongRowWide(out, mixed, lo, steps, count) : 0;
  out += 4 * i;
  // The pair of mixed columns of a pixel, weighed: left in the low half,
  // right in the high. Inside the area the two are neighbours; only at its
  // edges are they the same column, and there alpha may be dropped.
  auto weighed = [&](const MixStep &x) {
    const uint64_t *left = mixed + (x.left - lo);
    if (x.right == x.left + 1)
      return _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(left)), x.weights);
    const __m128i pair = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(left)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mixed + (x.right - lo))));
    return _mm_mullo_epi16(_mm_and_si128(pair, x.alphaMask), x.weights);
  };
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  for (; i < count; i += 2, out += 8) {
    const bool pair = i + 1 < count;
    const __m128i first = weighed(steps[i]), second = weighed(steps[pair ? i + 1 : i]);
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    const __m128i pixels = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sum, half), 8), zero);
    if (pair) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out), pixels);
    } else {
      const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(pixels));
      std::memcpy(out, &last, 4);
    }
  }
}
