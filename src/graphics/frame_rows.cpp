// The view page's rows into frame words. Where the processor has AVX-512
// with byte permutes, 8-, 16- and 24-bit rows are converted by table lookups
// within registers (a palette lookup in memory costs a load per pixel, and
// gathers are slower still); the rest of a row, and every row elsewhere,
// pixel by pixel.
#include "graphics/frame_rows.h"

#include <immintrin.h>

#include <cstring>

#include "graphics/blend_tables.h"
#include "graphics/palette.h"

namespace {

#define WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// GCC 12's AVX-512 intrinsics start some results from an undefined register
// and then warn that it may be used uninitialised (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

bool CpuHasBytePermutes() {
  static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return has;
}

// 64 indices at a time: each byte plane of the palette is four registers;
// two two-register permutes answer the low and high halves of the indices,
// the top bit picks between them, and the four planes are interleaved into
// pixels (the in-lane unpacks leave 128-bit lanes to be transposed).
WIDE int32_t PalettedWide(const uint8_t *from, uint32_t *to, int32_t count,
                                                    const uint8_t (*planes)[256]) {
  __m512i table[4][4];
  for (int c = 0; c < 4; c++)
    for (int k = 0; k < 4; k++) table[c][k] = _mm512_load_si512(planes[c] + 64 * k);
  int32_t x = 0;
  for (; x + 64 <= count; x += 64) {
    const __m512i index = _mm512_loadu_si512(from + x);
    const __mmask64 high = _mm512_movepi8_mask(index);
    __m512i byte[4];
    for (int c = 0; c < 4; c++) {
      const __m512i low = _mm512_permutex2var_epi8(table[c][0], index, table[c][1]);
      const __m512i upper = _mm512_permutex2var_epi8(table[c][2], index, table[c][3]);
      byte[c] = _mm512_mask_blend_epi8(high, low, upper);
    }
    const __m512i bgLow = _mm512_unpacklo_epi8(byte[0], byte[1]), bgHigh = _mm512_unpackhi_epi8(byte[0], byte[1]);
    const __m512i rxLow = _mm512_unpacklo_epi8(byte[2], byte[3]), rxHigh = _mm512_unpackhi_epi8(byte[2], byte[3]);
    // Lane l of quarter q holds pixels 16l + 4q .. 16l + 4q + 3.
    const __m512i q0 = _mm512_unpacklo_epi16(bgLow, rxLow), q1 = _mm512_unpackhi_epi16(bgLow, rxLow);
    const __m512i q2 = _mm512_unpacklo_epi16(bgHigh, rxHigh), q3 = _mm512_unpackhi_epi16(bgHigh, rxHigh);
    const __m512i t0 = _mm512_shuffle_i32x4(q0, q1, 0x44), t1 = _mm512_shuffle_i32x4(q0, q1, 0xEE);
    const __m512i t2 = _mm512_shuffle_i32x4(q2, q3, 0x44), t3 = _mm512_shuffle_i32x4(q2, q3, 0xEE);
    _mm512_storeu_si512(to + x, _mm512_shuffle_i32x4(t0, t2, 0x88));
    _mm512_storeu_si512(to + x + 16, _mm512_shuffle_i32x4(t0, t2, 0xDD));
    _mm512_storeu_si512(to + x + 32, _mm512_shuffle_i32x4(t1, t3, 0x88));
    _mm512_storeu_si512(to + x + 48, _mm512_shuffle_i32x4(t1, t3, 0xDD));
  }
  return x;
}

// 16 pixels at a time: 48 bytes spread to words, the top bytes zero.
WIDE int32_t TrueColourWide(const uint8_t *from, uint32_t *to, int32_t count) {
  alignas(64) uint8_t spread[64];
  for (int i = 0; i < 64; i++) spread[i] = static_cast<uint8_t>(i / 4 * 3 + i % 4 % 3);
  const __m512i order = _mm512_load_si512(spread);
  const __mmask64 colour = 0x7777777777777777;
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFF, from + x * 3);
    _mm512_storeu_si512(to + x, _mm512_maskz_permutexvar_epi8(colour, order, bytes));
  }
  return x;
}

// 16 pixels at a time: the three 5-bit fields become the bytes of a word,
// then one byte permute widens each through the table of 32 levels.
WIDE int32_t HighColourWide(const uint8_t *from, uint32_t *to, int32_t count) {
  alignas(64) uint8_t levels[64];
  for (int i = 0; i < 64; i++) levels[i] = static_cast<uint8_t>(Rgb15Table[i & 31]);
  const __m512i widen = _mm512_load_si512(levels);
  const __m512i blue = _mm512_set1_epi32(0x1F), green = _mm512_set1_epi32(0x1F00), red = _mm512_set1_epi32(0x1F0000);
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i p = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + x * 2)));
    const __m512i fields = _mm512_or_si512(_mm512_and_si512(p, blue),
                                           _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi32(p, 3), green),
                                                           _mm512_and_si512(_mm512_slli_epi32(p, 6), red)));
    _mm512_storeu_si512(to + x, _mm512_permutexvar_epi8(fields, widen));
  }
  return x;
}

}  // namespace

FrameRows::FrameRows(int bitCount) : bitCount_(bitCount) {
  if (bitCount != 8) return;
  for (int i = 0; i < 256; i++) {
    const ColorEntry &e = ActivePalette[i];
    paletteBytes_[0][i] = e.blue;
    paletteBytes_[1][i] = e.green;
    paletteBytes_[2][i] = e.red;
    paletteBytes_[3][i] = e.unused;
  }
}

void FrameRows::Convert(const uint8_t *from, uint32_t *to, int32_t count) const {
  const bool wide = CpuHasBytePermutes();
  int32_t x = 0;
  switch (bitCount_) {
    case 32:
      std::memcpy(to, from, static_cast<size_t>(count) * 4);
      break;
    case 24:
      if (wide) x = TrueColourWide(from, to, count);
      for (; x < count; x++) to[x] = from[x * 3] | from[x * 3 + 1] << 8 | from[x * 3 + 2] << 16;
      break;
    case 16:
      if (wide) x = HighColourWide(from, to, count);
      for (; x < count; x++) to[x] = Rgb15Table[(from[x * 2] | from[x * 2 + 1] << 8) & 0x7FFF];
      break;
    case 8:
      if (wide) x = PalettedWide(from, to, count, paletteBytes_);
      for (; x < count; x++) std::memcpy(to + x, &ActivePalette[from[x]], 4);
      break;
    default:
      break;
  }
}
