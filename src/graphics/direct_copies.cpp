// Direct loops for the commonest unscaled copies: row copies between equal
// depths, 24/32-bit conversions, and alpha compositing of 32-bit sources
// four pixels at a time (eight with AVX2). Each gives exactly the general
// kernel's result; the tests hold them to that.
#include "graphics/kernel_tables.h"
#include "graphics/parallel_rows.h"
#include "graphics/simd_mix.h"

namespace {

// Hands the body each row's destination and source pointers, each advanced by its own step.
template <class RowFunction>
void ForEachJobRow(const DirectCopyJob &job, RowFunction row) {
  ForEachRow(job.height, job.width,
             [&](int32_t y) { row(job.destination + y * job.destinationStep, job.source + y * job.sourceStep); });
}

void CopyRows(const DirectCopyJob &job, int bytes) {
  const size_t rowBytes = static_cast<size_t>(job.width) * static_cast<size_t>(bytes);
  ForEachJobRow(job, [&](uint8_t *d, const uint8_t *s) { std::memcpy(d, s, rowBytes); });
}

// Each destination pixel's fourth byte, its alpha, is left as it was.
void Copy24To32(const DirectCopyJob &job) {
  ForEachJobRow(job, [&](uint8_t *d, const uint8_t *s) {
    for (int32_t x = 0; x < job.width; ++x, d += 4, s += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  });
}

// The source's fourth byte is dropped.
void Copy32To24(const DirectCopyJob &job) {
  ForEachJobRow(job, [&](uint8_t *d, const uint8_t *s) {
    for (int32_t x = 0; x < job.width; ++x, d += 3, s += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  });
}

// Mode 5 into 32-bit pixels, eight at a time; returns how many it did.
__attribute__((target("avx2"))) int32_t AlphaRow32Wide(uint8_t *d, const uint8_t *s, int32_t width,
                                                       const KernelState &k) {
  // Each 32-bit lane holds one pixel. alphaByte selects the top byte of each lane, where the alpha
  // sits.
  const __m256i alpha = _mm256_set1_epi32(k.alpha), zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
  const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000));
  const int *overWeight = reinterpret_cast<const int *>(&OverWeight[0][0]);
  int32_t x = 0;
  // Only whole groups of eight are done here. The caller finishes the rest from the returned
  // count.
  for (; x + 8 <= width; x += 8, d += 32, s += 32) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    // e, the effective opacity, is the source alpha combined with the mode's alpha through Mul16.
    const __m256i e = Mul16(_mm256_srli_epi32(source, 24), alpha);
    const __m256i isZero = _mm256_cmpeq_epi32(e, zero), isFull = _mm256_cmpeq_epi32(e, full);
    // All eight pixels are transparent, so the destination is left untouched.
    if (_mm256_movemask_epi8(isZero) == -1) continue;
    // All eight are fully opaque, so the source is stored with its alpha forced to 255.
    if (_mm256_movemask_epi8(isFull) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_or_si256(source, alphaByte));
      continue;
    }
    const __m256i destination = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
    const __m256i destinationAlpha = _mm256_srli_epi32(destination, 24);
    __m256i w, newAlpha;
    // The new alpha stays 255, since the screen of any e with 255 is 255.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(destinationAlpha, full)) == -1) {  // OverWeight[e][255] = e
      w = e;
      newAlpha = alphaByte;
    } else {
      // Gathered as 32-bit words from byte offsets; opacity 255 is looked up
      // as 254 (its weight is replaced below), so no word reaches past the table.
      const __m256i index =
          _mm256_or_si256(_mm256_slli_epi32(_mm256_min_epu32(e, _mm256_set1_epi32(254)), 8), destinationAlpha);
      // The gather reads four bytes at offset e * 256 + dA, and the mask keeps the low one. For
      // example, e = 254 with dA = 255 gives offset 65279, and the read ends at 65282, inside the
      // 65536-byte table.
      w = _mm256_and_si256(_mm256_i32gather_epi32(overWeight, index, 1), full);
      // Lanes with e = 0 get weight 0, lanes with e = 255 get 255, and the rest take the table
      // value.
      w = _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(isZero, isFull), w), _mm256_and_si256(isFull, full));
      const __m256i screen =
          _mm256_sub_epi32(full, Mul16(_mm256_sub_epi32(full, e), _mm256_sub_epi32(full, destinationAlpha)));
      newAlpha = _mm256_slli_epi32(screen, 24);
    }
    // Mix16's top byte is cleared and the screened alpha is put in its place.
    const __m256i color = _mm256_andnot_si256(alphaByte, Mix16(w, source, destination));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_or_si256(color, newAlpha));
  }
  return x;
}

}  // namespace

bool CpuHasAvx2() {
  // The static is initialised once, on first use. Later calls only read it.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The AVX2 loop runs first when the CPU has it, then groups of four, then single pixels. Each
// stage starts where the previous one stopped.
void AlphaRow32(uint8_t *d, const uint8_t *s, int32_t width, const KernelState &k) {
  const __m128i alpha = _mm_set1_epi32(k.alpha), zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
  const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000));
  const uint8_t *overWeight = &OverWeight[0][0];
  int32_t x = 0;
  if (CpuHasAvx2()) {
    x = AlphaRow32Wide(d, s, width, k);
    d += 4 * x, s += 4 * x;
  }
  for (; x + 4 <= width; x += 4, d += 16, s += 16) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i e = Mul16(_mm_srli_epi32(source, 24), alpha);
    const __m128i isZero = _mm_cmpeq_epi32(e, zero), isFull = _mm_cmpeq_epi32(e, full);
    if (_mm_movemask_epi8(isZero) == 0xFFFF) continue;
    if (_mm_movemask_epi8(isFull) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(source, alphaByte));
      continue;
    }
    const __m128i destination = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const __m128i destinationAlpha = _mm_srli_epi32(destination, 24);
    __m128i w, newAlpha;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(destinationAlpha, full)) == 0xFFFF) {  // OverWeight[e][255] = e
      w = e;
      newAlpha = alphaByte;
    } else {
      // OverWeight[e][dA] per pixel. Opacity 0 leaves the colour and 255
      // replaces it, whatever the table's rounding says there.
      const __m128i index = _mm_or_si128(_mm_slli_epi32(e, 8), destinationAlpha);
      // The 32-bit index lanes are at most 65535, so their low 16 bits, taken at word positions 2,
      // 4 and 6, are the whole index. The inserts fill the low halves of lanes 1 to 3. Their upper
      // halves stay zero from the first move.
      w = _mm_cvtsi32_si128(overWeight[_mm_cvtsi128_si32(index)]);
      w = _mm_insert_epi16(w, overWeight[_mm_extract_epi16(index, 2)], 2);
      w = _mm_insert_epi16(w, overWeight[_mm_extract_epi16(index, 4)], 4);
      w = _mm_insert_epi16(w, overWeight[_mm_extract_epi16(index, 6)], 6);
      w = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(isZero, isFull), w), _mm_and_si128(isFull, full));
      // Screen: 255 - mul(255 - e, 255 - dA).
      const __m128i screen = _mm_sub_epi32(full, Mul16(_mm_sub_epi32(full, e), _mm_sub_epi32(full, destinationAlpha)));
      newAlpha = _mm_slli_epi32(screen, 24);
    }
    const __m128i color = _mm_andnot_si128(alphaByte, Mix16(w, source, destination));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(color, newAlpha));
  }
  // The last width mod 4 pixels, and the rest after the AVX2 loop, go through the general mode 5
  // kernel.
  for (; x < width; ++x, d += 4, s += 4) ModeOp<kModeAlpha>::Apply<4, 4>(d, NearestTexel<4>{s, &k}, k);
}

// Without a destination alpha the mix is mix(e, s, d) at every opacity.
void AlphaRow24(uint8_t *d, const uint8_t *s, int32_t width, const KernelState &k) {
  const __m128i alpha = _mm_set1_epi32(k.alpha), zero = _mm_setzero_si128();
  int32_t x = 0;
  // Four pixels take 12 bytes; the 16-byte load must stay in the row.
  for (; x + 6 <= width; x += 4, d += 12, s += 16) {
    // The 16-byte destination load spans bytes 3x to 3x + 15, so x + 6 ≤ width keeps it inside the
    // row. For example, width 9 takes one group at x = 0 and does the other five pixels singly.
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i e = Mul16(_mm_srli_epi32(source, 24), alpha);
    // All four pixels are transparent, so the destination bytes are not rewritten.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(e, zero)) == 0xFFFF) continue;
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    // Shifts of 0, 3, 6 and 9 bytes put pixel i's three bytes in lane i. The top byte of each lane
    // is the next pixel's blue, and repacking discards it.
    const __m128i destination =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(packed, _mm_srli_si128(packed, 3)),
                           _mm_unpacklo_epi32(_mm_srli_si128(packed, 6), _mm_srli_si128(packed, 9)));
    alignas(16) uint32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(out), Mix16(e, source, destination));
    // Keeps the low 24 bits of each output lane and packs the four pixels back into 12 bytes.
    const uint32_t words[3] = {(out[0] & 0xFFFFFF) | out[1] << 24, (out[1] >> 8 & 0xFFFF) | out[2] << 16,
                               (out[2] >> 16 & 0xFF) | out[3] << 8};
    std::memcpy(d, words, 12);
  }
  for (; x < width; ++x, d += 3, s += 4) ModeOp<kModeAlpha>::Apply<4, 3>(d, NearestTexel<4>{s, &k}, k);
}

// False means no direct loop fits and the general kernel must run. Masked modes, and 8-bit to
// 8-bit copies while ColorMapping is nonzero, always take that path.
bool RunDirectCopy(const PreparedMode &mode, int sourceBytes, int destinationBytes, const DirectCopyJob &job) {
  if (mode.masked) return false;
  if (mode.mode == kModeCopy) {
    if (sourceBytes == destinationBytes && !(sourceBytes == 1 && ColorMapping != 0)) {
      CopyRows(job, sourceBytes);
      return true;
    }
    if (sourceBytes == 3 && destinationBytes == 4) return Copy24To32(job), true;
    if (sourceBytes == 4 && destinationBytes == 3) return Copy32To24(job), true;
  }
  if (mode.mode == kModeAlpha && sourceBytes == 4 && (destinationBytes == 4 || destinationBytes == 3)) {
    // The row function is chosen once for the job rather than once per row.
    const auto row = destinationBytes == 4 ? AlphaRow32 : AlphaRow24;
    ForEachJobRow(job, [&](uint8_t *d, const uint8_t *s) { row(d, s, job.width, *job.state); });
    return true;
  }
  return false;
}
