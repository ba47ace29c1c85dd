// mul and mix of the byte tables on 16-bit SIMD lanes, with exactly the
// tables' results: for t = a * x up to 65025, t / 255 = ((t + 1) * 257) >> 16.
#pragma once

#include <immintrin.h>

inline __m128i Mul16(__m128i a, __m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, x), _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

// mix(w, s, d) on 16 bytes, wLow and wHigh the 16-bit weights of the low and
// high eight bytes (at most 255).
inline __m128i MixBytes(__m128i wLow, __m128i wHigh, __m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i low = _mm_add_epi16(Mul16(wLow, _mm_unpacklo_epi8(s, zero)),
                                    Mul16(_mm_sub_epi16(full, wLow), _mm_unpacklo_epi8(d, zero)));
  const __m128i high = _mm_add_epi16(Mul16(wHigh, _mm_unpackhi_epi8(s, zero)),
                                     Mul16(_mm_sub_epi16(full, wHigh), _mm_unpackhi_epi8(d, zero)));
  return _mm_packus_epi16(low, high);
}

// mix(w, s, d) on the 16 bytes of four pixels, w one 32-bit lane per pixel.
// The alpha bytes come out mixed too.
inline __m128i Mix16(__m128i w, __m128i s, __m128i d) {
  const __m128i w16 = _mm_or_si128(w, _mm_slli_epi32(w, 16));  // w in both halves of each pixel's lane
  return MixBytes(_mm_unpacklo_epi32(w16, w16), _mm_unpackhi_epi32(w16, w16), s, d);
}

// The same, eight pixels at a time, on processors with AVX2.
__attribute__((target("avx2"))) inline __m256i Mul16(__m256i a, __m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(a, x), _mm256_set1_epi16(1)), _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i Mix16(__m256i w, __m256i s, __m256i d) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
  // Each pixel's weight byte spread over its four 16-bit channel lanes.
  const __m256i spreadLow = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0,
                                             -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
  const __m256i spreadHigh = _mm256_add_epi8(spreadLow, _mm256_set1_epi16(8));
  const __m256i wLow = _mm256_shuffle_epi8(w, spreadLow), wHigh = _mm256_shuffle_epi8(w, spreadHigh);
  const __m256i low = _mm256_add_epi16(Mul16(wLow, _mm256_unpacklo_epi8(s, zero)),
                                       Mul16(_mm256_sub_epi16(full, wLow), _mm256_unpacklo_epi8(d, zero)));
  const __m256i high = _mm256_add_epi16(Mul16(wHigh, _mm256_unpackhi_epi8(s, zero)),
                                        Mul16(_mm256_sub_epi16(full, wHigh), _mm256_unpackhi_epi8(d, zero)));
  return _mm256_packus_epi16(low, high);
}
