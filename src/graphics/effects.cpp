// The effect engine. An effect covers a destination rectangle with cells of
// 8 x 8 pixels; each cell corner holds a texture coordinate, and ef_copy
// interpolates the coordinates across each cell and samples the texture
// bilinearly, wrapping around the texture rectangle.
//
// The mesh lives in script memory, in a host-owned block, because ef_info
// hands its address to scripts, which edit the points directly: every point
// is untrusted. All else (the planes' slots and sizes, the cell counts, the
// water heights) is kept here, and ef_copy looks the planes up again before
// drawing, since a script may free or replace them between calls.
#include "graphics/effects.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <new>
#include <numbers>
#include <utility>

#include "graphics/parallel_rows.h"
#include "graphics/plane.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kEffectSlots = 8;
constexpr int32_t kCell = 8;  // pixels across and down a cell
constexpr double kPi = std::numbers::pi;

// A plane as ef_init found it; drawing refuses one that has since gone or
// changed size or depth.
struct PlaneKey {
  int32_t slot, width, height, bitCount;
};

// Water heights: two grids of (rows + 3) x (columns + 3), front and back
// swapping at every ripple step. One zero cell stands before the first grid,
// because the ripple step at (1, 0) reads the cell just before its grid; the
// second grid finds the first grid's last cell there, which nothing writes.
struct HeightField {
  std::unique_ptr<float[]> cells;
  int32_t stride = 0;  // columns + 3
  size_t front = 0, back = 0;  // index of each grid's cell (0, 0)
};

struct EffectMesh {
  PlaneKey destination, texture;
  int32_t left, top;  // of the destination rectangle
  int32_t textureLeft, textureTop, textureWidth, textureHeight;
  int32_t columns, rows;
  uint32_t mesh;  // (rows + 1) x (columns + 1) points (u, v), row-major
  HeightField heights;  // no cells until the first ef_blob

  ~EffectMesh() { ArenaFree(mesh); }
};

std::unique_ptr<EffectMesh> Effects[kEffectSlots];

struct UV {
  double u, v;
};

float *Points(const EffectMesh &e) { return reinterpret_cast<float *>(ArenaBase + e.mesh); }

// The effect in the slot argument, or null.
EffectMesh *Find(BuiltinArgs args) {
  const uint32_t slot = args.word(0);
  return slot < kEffectSlots ? Effects[slot].get() : nullptr;
}

const Plane *Unchanged(const PlaneKey &key) {
  const Plane *plane = FindPlane(key.slot);
  return plane != nullptr && plane->width == key.width && plane->height == key.height &&
                 plane->bitCount == key.bitCount
             ? plane
             : nullptr;
}

// Truncation toward zero, saturating; NaN counts as the lowest value, so a
// cell range with a NaN bound is empty or wholly outside.
int32_t Truncate(double value) {
  if (!(value > INT32_MIN)) return INT32_MIN;
  if (value >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// The identity point in integers, as ef_clear and ef_rotate take it.
int32_t IdentityU(const EffectMesh &e, int32_t j) {
  return static_cast<int32_t>(int64_t{j} * e.textureWidth / e.columns);
}
int32_t IdentityV(const EffectMesh &e, int32_t i) {
  return static_cast<int32_t>(int64_t{i} * e.textureHeight / e.rows);
}

// Pixel offsets of a point from the grid centre.
double OffsetX(const EffectMesh &e, int32_t j) { return kCell * j - e.columns / 2 * kCell; }
double OffsetY(const EffectMesh &e, int32_t i) { return kCell * i - e.rows / 2 * kCell; }

template <class PointFunction>
void SetPoints(const EffectMesh &e, PointFunction point) {
  float *p = Points(e);
  for (int32_t i = 0; i <= e.rows; ++i)
    for (int32_t j = 0; j <= e.columns; ++j, p += 2) {
      const UV uv = point(i, j);
      p[0] = static_cast<float>(uv.u);
      p[1] = static_cast<float>(uv.v);
    }
}

// ---- Rendering

// A point a script left non-finite is taken as 0: the stepping stays finite
// and the point samples texel 0, as good as any for a point that names none.
UV Corner(const float *point) {
  return {std::isfinite(point[0]) ? point[0] : 0.0, std::isfinite(point[1]) ? point[1] : 0.0};
}

// One axis of a sample: the texel, its wrapped neighbour and the 16-bit
// fraction. The texel is trunc(t) rem size taken into 0..size-1; fmod gives
// it exactly for every finite t, but slowly, so coordinates that fit 32 bits
// (all that a sensible mesh holds) take the integer remainder, which is the
// same. Negative t pairs the truncated texel with the floored fraction, one
// texel apart: kept, so that warps look as they always have.
struct Axis {
  int32_t at, next, fraction;
};

Axis Locate(double t, int32_t size) {
  int32_t at;
  if (std::abs(t) < 2147483648.0) {
    const int32_t rest = static_cast<int32_t>(t) % size;
    at = rest < 0 ? rest + size : rest;
  } else {
    at = static_cast<int32_t>((size + static_cast<int64_t>(std::fmod(t, size))) % size);
  }
  const auto fraction = static_cast<int32_t>(static_cast<uint32_t>((t - std::floor(t)) * 65536) & 0xFFFF);
  return {at, at + 1 == size ? 0 : at + 1, fraction};
}

// The texture rectangle as drawing reads it.
struct Source {
  const uint8_t *origin;  // its texel (0, 0)
  ptrdiff_t down;  // from a row to the next: negative, rows are stored bottom-up
  int32_t width, height, bytes;
};

Source SourceOf(const EffectMesh &e, const Plane &texture) {
  const int32_t bytes = texture.BytesPerPixel();
  return {texture.Row(e.textureTop) + static_cast<size_t>(e.textureLeft) * bytes, -ptrdiff_t{texture.pitch},
          e.textureWidth, e.textureHeight, bytes};
}

// The bilinear weights of the four texels; they sum to 65536. Mixing with
// them gives exactly b00 + ((fxy (b11 + b00 - b10 - b01) + (b10 - b00) fx +
// (b01 - b00) fy) >> 16), the formula every byte has always been mixed by:
// the products regroup per texel, and b00 moves inside the floor as b00 << 16.
// w00 is floor((65536 - fx)(65536 - fy) / 65536), so no weight is negative
// and a byte mixes to 0..255.
struct Weights {
  uint32_t w00, w10, w01, w11;
};

Weights WeightsOf(int32_t fx, int32_t fy) {
  const uint32_t fxy = static_cast<uint32_t>(fx) * static_cast<uint32_t>(fy) >> 16;
  const uint32_t w10 = fx - fxy, w01 = fy - fxy;
  return {65536 - fx - w01, w10, w01, fxy};
}

template <int32_t kBytes>
void Sample(const Source &s, double u, double v, uint8_t *out) {
  const Axis x = Locate(u, s.width), y = Locate(v, s.height);
  const uint8_t *upper = s.origin + y.at * s.down, *lower = s.origin + y.next * s.down;
  const size_t left = static_cast<size_t>(x.at) * kBytes, right = static_cast<size_t>(x.next) * kBytes;
  const Weights w = WeightsOf(x.fraction, y.fraction);
  if constexpr (kBytes == 4) {
    // All four texels read before the pixel is written: on a plane warped
    // onto itself the pixel can only be one of them, byte for byte, as before.
    uint32_t t00, t10, t01, t11;
    std::memcpy(&t00, upper + left, 4);
    std::memcpy(&t10, upper + right, 4);
    std::memcpy(&t01, lower + left, 4);
    std::memcpy(&t11, lower + right, 4);
    uint32_t mixed = 0;
    for (int32_t shift = 0; shift < 32; shift += 8)
      mixed |= ((t00 >> shift & 0xFF) * w.w00 + (t10 >> shift & 0xFF) * w.w10 + (t01 >> shift & 0xFF) * w.w01 +
                (t11 >> shift & 0xFF) * w.w11) >> 16 << shift;
    std::memcpy(out, &mixed, 4);
  } else {
    for (int32_t b = 0; b < kBytes; ++b)
      out[b] = static_cast<uint8_t>(
          (upper[left + b] * w.w00 + upper[right + b] * w.w10 + lower[left + b] * w.w01 + lower[right + b] * w.w11) >>
          16);
  }
}

// Where each of a cell's 8 pixel rows starts and how it steps. The order of
// the additions fixes every sample position; it must not change.
struct CellRows {
  double startU[kCell], startV[kCell], stepU[kCell], stepV[kCell];
  double reach;  // the largest corner coordinate, in magnitude
  double lowU, highU, lowV, highV;  // the corners' range
  bool onGrid;  // every corner a multiple of 2^-24 (see DrawPlainCellWide)
};

void SetCellRows(const float *above, const float *below, CellRows *r) {
  const UV p00 = Corner(above), p01 = Corner(above + 2), p10 = Corner(below), p11 = Corner(below + 2);
  UV start = p00, step = {(p01.u - p00.u) / 8, (p01.v - p00.v) / 8};
  const UV down = {(p10.u - p00.u) / 8, (p10.v - p00.v) / 8};
  const UV turn = {((p11.u - p10.u) / 8 - step.u) / 8, ((p11.v - p10.v) / 8 - step.v) / 8};
  for (int32_t oy = 0; oy < kCell; ++oy) {
    r->startU[oy] = start.u, r->startV[oy] = start.v, r->stepU[oy] = step.u, r->stepV[oy] = step.v;
    start.u += down.u;
    start.v += down.v;
    step.u += turn.u;
    step.v += turn.v;
  }
  r->lowU = std::min({p00.u, p01.u, p10.u, p11.u}), r->highU = std::max({p00.u, p01.u, p10.u, p11.u});
  r->lowV = std::min({p00.v, p01.v, p10.v, p11.v}), r->highV = std::max({p00.v, p01.v, p10.v, p11.v});
  r->reach = std::max({-r->lowU, r->highU, -r->lowV, r->highV});
  r->onGrid = false;
}

// out: the cell's top left pixel; outDown: from a destination row to the next.
template <int32_t kBytes>
void DrawCell(const Source &s, const CellRows &r, uint8_t *out, ptrdiff_t outDown) {
  for (int32_t oy = 0; oy < kCell; ++oy, out += outDown) {
    double u = r.startU[oy], v = r.startV[oy];
    for (int32_t ox = 0; ox < kCell; ++ox) {
      Sample<kBytes>(s, u, v, out + ox * kBytes);
      u += r.stepU[oy];
      v += r.stepV[oy];
    }
  }
}

#define WIDE __attribute__((target("avx2,fma")))

// A cell whose corners lie within 2^30 has every sample within 2^31 (samples
// stay inside the corners' hull, give or take rounding), where doubles find
// trunc(t) mod size exactly through a reciprocal: the quotient may come out
// one too small or too large, never further, and one correction each way
// mends it.
constexpr double kWideReach = 1 << 30;

// Texels (not yet corrected) and fractions of four samples.
WIDE inline __m128i TexelsOf(__m256d t, __m256d size, __m256d inverse) {
  const __m256d whole = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d quotient = _mm256_floor_pd(_mm256_mul_pd(whole, inverse));
  return _mm256_cvttpd_epi32(_mm256_sub_pd(whole, _mm256_mul_pd(quotient, size)));
}
WIDE inline __m128i FractionsOf(__m256d t) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(t, _mm256_floor_pd(t)), _mm256_set1_pd(65536)));
}

// The texels of one column of a cell, one lane per pixel row, in 0..size-1.
WIDE inline __m256i Wrap(__m128i top, __m128i bottom, __m256i size) {
  __m256i at = _mm256_set_m128i(bottom, top);
  at = _mm256_add_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), at), size));
  return _mm256_sub_epi32(at, _mm256_andnot_si256(_mm256_cmpgt_epi32(size, at), size));
}

// Byte k of each texel's four, times its weight, summed.
WIDE inline __m256i MixByte(__m256i b00, __m256i b10, __m256i b01, __m256i b11, const __m256i w[4]) {
  return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b00, w[0]), _mm256_mullo_epi32(b10, w[1])),
                          _mm256_add_epi32(_mm256_mullo_epi32(b01, w[2]), _mm256_mullo_epi32(b11, w[3])));
}

// Eight 32-bit pixels from their four texels and fractions.
WIDE inline __m256i MixPixels(__m256i t00, __m256i t10, __m256i t01, __m256i t11, __m256i fx, __m256i fy) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i byte1 = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1,
                                         5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
  const __m256i byte2 = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1,
                                         6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  const __m256i fxy = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 16);
  const __m256i w10 = _mm256_sub_epi32(fx, fxy), w01 = _mm256_sub_epi32(fy, fxy);
  const __m256i w[4] = {_mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(65536), fx), w01), w10, w01, fxy};
  const __m256i m0 = MixByte(_mm256_and_si256(t00, byte), _mm256_and_si256(t10, byte), _mm256_and_si256(t01, byte),
                             _mm256_and_si256(t11, byte), w);
  const __m256i m1 = MixByte(_mm256_shuffle_epi8(t00, byte1), _mm256_shuffle_epi8(t10, byte1),
                             _mm256_shuffle_epi8(t01, byte1), _mm256_shuffle_epi8(t11, byte1), w);
  const __m256i m2 = MixByte(_mm256_shuffle_epi8(t00, byte2), _mm256_shuffle_epi8(t10, byte2),
                             _mm256_shuffle_epi8(t01, byte2), _mm256_shuffle_epi8(t11, byte2), w);
  const __m256i m3 = MixByte(_mm256_srli_epi32(t00, 24), _mm256_srli_epi32(t10, 24), _mm256_srli_epi32(t01, 24),
                             _mm256_srli_epi32(t11, 24), w);
  // Each sum is under 2^24, its byte in bits 16..23.
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi32(m0, 16), _mm256_and_si256(_mm256_srli_epi32(m1, 8), _mm256_set1_epi32(0xFF00))),
      _mm256_or_si256(_mm256_and_si256(m2, _mm256_set1_epi32(0xFF0000)),
                      _mm256_and_si256(_mm256_slli_epi32(m3, 8), _mm256_set1_epi32(int32_t(0xFF000000)))));
}

// Eight texels and their right, lower and lower right neighbours, wrapping.
struct Quad {
  __m256i t00, t10, t01, t11;
};

WIDE inline Quad GatherQuad(const Source &s, __m256i x, __m256i y) {
  const __m256i widths = _mm256_set1_epi32(s.width), heights = _mm256_set1_epi32(s.height);
  const __m256i one = _mm256_set1_epi32(1);
  __m256i x1 = _mm256_add_epi32(x, one), y1 = _mm256_add_epi32(y, one);
  x1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(x1, widths), x1);
  y1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(y1, heights), y1);
  const __m256i down = _mm256_set1_epi32(static_cast<int32_t>(s.down));
  const __m256i left = _mm256_slli_epi32(x, 2), right = _mm256_slli_epi32(x1, 2);
  const __m256i upper = _mm256_mullo_epi32(y, down), lower = _mm256_mullo_epi32(y1, down);
  const auto *base = reinterpret_cast<const int *>(s.origin);
  return {_mm256_i32gather_epi32(base, _mm256_add_epi32(upper, left), 1),
          _mm256_i32gather_epi32(base, _mm256_add_epi32(upper, right), 1),
          _mm256_i32gather_epi32(base, _mm256_add_epi32(lower, left), 1),
          _mm256_i32gather_epi32(base, _mm256_add_epi32(lower, right), 1)};
}

// 8 x 8 lanes turned: lane k of in[j] becomes lane j of in[k].
WIDE inline void Transpose(__m256i in[kCell]) {
  __m256i pairs[kCell], quads[kCell];
  for (int32_t k = 0; k < kCell; k += 2) {
    pairs[k] = _mm256_unpacklo_epi32(in[k], in[k + 1]);
    pairs[k + 1] = _mm256_unpackhi_epi32(in[k], in[k + 1]);
  }
  for (int32_t k = 0; k < kCell; k += 4) {
    quads[k] = _mm256_unpacklo_epi64(pairs[k], pairs[k + 2]);
    quads[k + 1] = _mm256_unpackhi_epi64(pairs[k], pairs[k + 2]);
    quads[k + 2] = _mm256_unpacklo_epi64(pairs[k + 1], pairs[k + 3]);
    quads[k + 3] = _mm256_unpackhi_epi64(pairs[k + 1], pairs[k + 3]);
  }
  for (int32_t k = 0; k < 4; ++k) {
    in[k] = _mm256_permute2x128_si256(quads[k], quads[k + 4], 0x20);
    in[k + 4] = _mm256_permute2x128_si256(quads[k], quads[k + 4], 0x31);
  }
}

// A plain cell: every sample lies in [0, width) x [0, height) of a texture
// under 2^15 texels across and down, so t * 65536 converts exactly to 32 bits
// and holds the texel above bit 16 and the fraction below it (t - floor(t) is
// exact for t >= 0). No wrapping is needed, and the rows of texels a row of
// pixels reads are usually a span of at most 9 texels on one or two texture
// rows: loaded whole and permuted into place, rather than gathered.
constexpr double kPlainMargin = 1.0 / (1 << 20);  // far above the rounding of the stepping

bool IsPlain(const Source &s, const CellRows &r) {
  return s.width < 32768 && s.height < 32768 && r.lowU >= kPlainMargin && r.lowV >= kPlainMargin &&
         r.highU <= s.width - kPlainMargin && r.highV <= s.height - kPlainMargin;
}

WIDE void DrawFixedRows(const Source &s, __m256i fixedU[kCell], __m256i fixedV[kCell], uint8_t *out,
                        ptrdiff_t outDown);
WIDE void DrawRows(const Source &s, const __m256i fixedU[kCell], const __m256i fixedV[kCell], uint8_t *out,
                   ptrdiff_t outDown);

WIDE void DrawPlainCellWide(const Source &s, const CellRows &r, uint8_t *out, ptrdiff_t outDown) {
  const __m256d scale = _mm256_set1_pd(65536);
  if (r.onGrid) {
    // Corners that are multiples of 2^-24 (every float from 0.5 up) below
    // 2^15 make every addition of the stepping exact: steps are multiples of
    // 2^-27, turns of 2^-30, and no sum needs 46 bits. Each sample is then
    // the exact start + ox step, which a multiply-add gives in any order, a
    // row at a time.
    const __m256d left = _mm256_setr_pd(0, 65536, 2 * 65536, 3 * 65536);
    const __m256d right = _mm256_setr_pd(4 * 65536, 5 * 65536, 6 * 65536, 7 * 65536);
    __m256i rowsU[kCell], rowsV[kCell];
    for (int32_t oy = 0; oy < kCell; ++oy) {
      const __m256d startU = _mm256_set1_pd(r.startU[oy] * 65536), stepU = _mm256_set1_pd(r.stepU[oy]);
      const __m256d startV = _mm256_set1_pd(r.startV[oy] * 65536), stepV = _mm256_set1_pd(r.stepV[oy]);
      rowsU[oy] = _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_fmadd_pd(right, stepU, startU)),
                                   _mm256_cvttpd_epi32(_mm256_fmadd_pd(left, stepU, startU)));
      rowsV[oy] = _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_fmadd_pd(right, stepV, startV)),
                                   _mm256_cvttpd_epi32(_mm256_fmadd_pd(left, stepV, startV)));
    }
    DrawRows(s, rowsU, rowsV, out, outDown);
    return;
  }
  // Stepped in 1/65536 texels: scaling by a power of two commutes with the
  // rounding of every addition, so these are exactly 65536 u and 65536 v.
  __m256d u0 = _mm256_mul_pd(_mm256_loadu_pd(r.startU), scale), u1 = _mm256_mul_pd(_mm256_loadu_pd(r.startU + 4), scale);
  __m256d v0 = _mm256_mul_pd(_mm256_loadu_pd(r.startV), scale), v1 = _mm256_mul_pd(_mm256_loadu_pd(r.startV + 4), scale);
  const __m256d du0 = _mm256_mul_pd(_mm256_loadu_pd(r.stepU), scale);
  const __m256d du1 = _mm256_mul_pd(_mm256_loadu_pd(r.stepU + 4), scale);
  const __m256d dv0 = _mm256_mul_pd(_mm256_loadu_pd(r.stepV), scale);
  const __m256d dv1 = _mm256_mul_pd(_mm256_loadu_pd(r.stepV + 4), scale);
  // Columns first, lane oy following pixel row oy, then turned into rows.
  __m256i fixedU[kCell], fixedV[kCell];
  for (int32_t ox = 0; ox < kCell; ++ox) {
    fixedU[ox] = _mm256_set_m128i(_mm256_cvttpd_epi32(u1), _mm256_cvttpd_epi32(u0));
    fixedV[ox] = _mm256_set_m128i(_mm256_cvttpd_epi32(v1), _mm256_cvttpd_epi32(v0));
    u0 = _mm256_add_pd(u0, du0), u1 = _mm256_add_pd(u1, du1);
    v0 = _mm256_add_pd(v0, dv0), v1 = _mm256_add_pd(v1, dv1);
  }
  DrawFixedRows(s, fixedU, fixedV, out, outDown);
}

// Draws a cell from its samples in columns, lane oy of column ox holding pixel
// (ox, oy) as texel << 16 | fraction, each texel inside the texture.
WIDE void DrawFixedRows(const Source &s, __m256i fixedU[kCell], __m256i fixedV[kCell], uint8_t *out,
                        ptrdiff_t outDown) {
  Transpose(fixedU);
  Transpose(fixedV);
  DrawRows(s, fixedU, fixedV, out, outDown);
}

// The same from samples in rows: lane ox of row oy holds pixel (ox, oy).
WIDE void DrawRows(const Source &s, const __m256i fixedU[kCell], const __m256i fixedV[kCell], uint8_t *out,
                   ptrdiff_t outDown) {
  // Kept apart from s: stores through out could alias it, forcing reloads.
  const uint8_t *origin = s.origin;
  const ptrdiff_t down = s.down;
  const int32_t width = s.width, height = s.height;
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), first = _mm256_setzero_si256(), last = _mm256_set1_epi32(7);
  const __m256i one = _mm256_set1_epi32(1), seven = _mm256_set1_epi32(7);
  for (int32_t oy = 0; oy < kCell; ++oy, out += outDown) {
    const __m256i x = _mm256_srli_epi32(fixedU[oy], 16), y = _mm256_srli_epi32(fixedV[oy], 16);
    const __m256i fx = _mm256_and_si256(fixedU[oy], low16), fy = _mm256_and_si256(fixedV[oy], low16);
    // Along a row t moves one way only: its least texel is at one end, unless
    // it wraps, which the range check below sends to the gathers.
    const __m256i x0 = _mm256_min_epu32(_mm256_permutevar8x32_epi32(x, first), _mm256_permutevar8x32_epi32(x, last));
    const __m256i y0 = _mm256_min_epu32(_mm256_permutevar8x32_epi32(y, first), _mm256_permutevar8x32_epi32(y, last));
    const __m256i index = _mm256_sub_epi32(x, x0), lower = _mm256_sub_epi32(y, y0);
    const int32_t left = _mm256_cvtsi256_si32(x0), top = _mm256_cvtsi256_si32(y0);
    Quad q;
    const __m256i near = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(index, seven), seven),
                                          _mm256_cmpeq_epi32(_mm256_max_epu32(lower, one), one));
    // The two loads of a row take texels left .. left + 11: all inside the
    // texture rectangle, whose top row may end the plane's memory.
    if (left + 12 <= width && _mm256_movemask_epi8(near) == -1) {
      const int32_t next = top + 1 == height ? 0 : top + 1;
      const uint8_t *row0 = origin + top * down + left * 4, *row1 = origin + next * down + left * 4;
      const __m256i a0 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row0)), index);
      const __m256i b0 =
          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row0 + 4)), index);
      const __m256i a1 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row1)), index);
      const __m256i b1 =
          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row1 + 4)), index);
      if (_mm256_testz_si256(lower, lower)) {
        q = {a0, b0, a1, b1};
      } else {
        // Lanes one texture row further down: y0 + 1 is a texel, so below
        // it is y0 + 2 or, wrapping, row 0.
        const int32_t after = next + 1 == height ? 0 : next + 1;
        const uint8_t *row2 = origin + after * down + left * 4;
        const __m256i a2 =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row2)), index);
        const __m256i b2 =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row2 + 4)), index);
        const __m256i below = _mm256_cmpeq_epi32(lower, one);
        q = {_mm256_blendv_epi8(a0, a1, below), _mm256_blendv_epi8(b0, b1, below), _mm256_blendv_epi8(a1, a2, below),
             _mm256_blendv_epi8(b1, b2, below)};
      }
    } else {
      q = GatherQuad(s, x, y);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), MixPixels(q.t00, q.t10, q.t01, q.t11, fx, fy));
  }
}

// Any other 32-bit cell within kWideReach: the texels wrapped in doubles, then
// drawn as a plain cell is.
WIDE void DrawCellWide(const Source &s, const CellRows &r, uint8_t *out, ptrdiff_t outDown) {
  const __m256d width = _mm256_set1_pd(s.width), height = _mm256_set1_pd(s.height);
  const __m256d inverseWidth = _mm256_set1_pd(1.0 / s.width), inverseHeight = _mm256_set1_pd(1.0 / s.height);
  const __m256i widths = _mm256_set1_epi32(s.width), heights = _mm256_set1_epi32(s.height);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  __m256d u0 = _mm256_loadu_pd(r.startU), u1 = _mm256_loadu_pd(r.startU + 4);
  __m256d v0 = _mm256_loadu_pd(r.startV), v1 = _mm256_loadu_pd(r.startV + 4);
  const __m256d du0 = _mm256_loadu_pd(r.stepU), du1 = _mm256_loadu_pd(r.stepU + 4);
  const __m256d dv0 = _mm256_loadu_pd(r.stepV), dv1 = _mm256_loadu_pd(r.stepV + 4);
  __m256i fixedU[kCell], fixedV[kCell];
  for (int32_t ox = 0; ox < kCell; ++ox) {
    const __m256i x = Wrap(TexelsOf(u0, width, inverseWidth), TexelsOf(u1, width, inverseWidth), widths);
    const __m256i y = Wrap(TexelsOf(v0, height, inverseHeight), TexelsOf(v1, height, inverseHeight), heights);
    const __m256i fx = _mm256_and_si256(_mm256_set_m128i(FractionsOf(u1), FractionsOf(u0)), low16);
    const __m256i fy = _mm256_and_si256(_mm256_set_m128i(FractionsOf(v1), FractionsOf(v0)), low16);
    fixedU[ox] = _mm256_or_si256(_mm256_slli_epi32(x, 16), fx);
    fixedV[ox] = _mm256_or_si256(_mm256_slli_epi32(y, 16), fy);
    u0 = _mm256_add_pd(u0, du0), u1 = _mm256_add_pd(u1, du1);
    v0 = _mm256_add_pd(v0, dv0), v1 = _mm256_add_pd(v1, dv1);
  }
  DrawFixedRows(s, fixedU, fixedV, out, outDown);
}

// SetCellRows for a batch of cells. One vector carries start u, start v, step
// u and step v, and each row adds down u, down v, turn u and turn v to it:
// the very additions SetCellRows makes. Scaling by 1/8 is exact either way.
WIDE void SetCellRowsWide(const float *above, const float *below, int32_t count, CellRows *rows) {
  const __m256d zero = _mm256_setzero_pd();
  const __m128d eighth = _mm_set1_pd(0.125);
  for (int32_t k = 0; k < count; ++k, above += 2, below += 2) {
    CellRows &r = rows[k];
    __m256d top = _mm256_cvtps_pd(_mm_loadu_ps(above)), bottom = _mm256_cvtps_pd(_mm_loadu_ps(below));
    // Not finite: t - t is not 0.
    top = _mm256_and_pd(top, _mm256_cmp_pd(_mm256_sub_pd(top, top), zero, _CMP_EQ_OQ));
    bottom = _mm256_and_pd(bottom, _mm256_cmp_pd(_mm256_sub_pd(bottom, bottom), zero, _CMP_EQ_OQ));
    const __m128d p00 = _mm256_castpd256_pd128(top), p01 = _mm256_extractf128_pd(top, 1);
    const __m128d p10 = _mm256_castpd256_pd128(bottom), p11 = _mm256_extractf128_pd(bottom, 1);
    const __m128d step = _mm_mul_pd(_mm_sub_pd(p01, p00), eighth);
    const __m128d down = _mm_mul_pd(_mm_sub_pd(p10, p00), eighth);
    const __m128d turn = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_sub_pd(p11, p10), eighth), step), eighth);
    __m256d at = _mm256_set_m128d(step, p00);
    const __m256d next = _mm256_set_m128d(turn, down);
    __m256d row[kCell];
    for (int32_t oy = 0; oy < kCell; ++oy) {
      row[oy] = at;
      at = _mm256_add_pd(at, next);
    }
    for (int32_t half = 0; half < kCell; half += 4) {
      const __m256d u01 = _mm256_unpacklo_pd(row[half], row[half + 1]);
      const __m256d v01 = _mm256_unpackhi_pd(row[half], row[half + 1]);
      const __m256d u23 = _mm256_unpacklo_pd(row[half + 2], row[half + 3]);
      const __m256d v23 = _mm256_unpackhi_pd(row[half + 2], row[half + 3]);
      _mm256_storeu_pd(r.startU + half, _mm256_permute2f128_pd(u01, u23, 0x20));
      _mm256_storeu_pd(r.stepU + half, _mm256_permute2f128_pd(u01, u23, 0x31));
      _mm256_storeu_pd(r.startV + half, _mm256_permute2f128_pd(v01, v23, 0x20));
      _mm256_storeu_pd(r.stepV + half, _mm256_permute2f128_pd(v01, v23, 0x31));
    }
    const __m256d low = _mm256_min_pd(top, bottom), high = _mm256_max_pd(top, bottom);
    const __m128d lowUV = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
    const __m128d highUV = _mm_max_pd(_mm256_castpd256_pd128(high), _mm256_extractf128_pd(high, 1));
    r.lowU = _mm_cvtsd_f64(lowUV), r.lowV = _mm_cvtsd_f64(_mm_unpackhi_pd(lowUV, lowUV));
    r.highU = _mm_cvtsd_f64(highUV), r.highV = _mm_cvtsd_f64(_mm_unpackhi_pd(highUV, highUV));
    r.reach = std::max(std::max(-r.lowU, r.highU), std::max(-r.lowV, r.highV));
    const __m256d scale = _mm256_set1_pd(1 << 24);
    const __m256d top24 = _mm256_mul_pd(top, scale), bottom24 = _mm256_mul_pd(bottom, scale);
    r.onGrid = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(top24, _mm256_round_pd(top24, _MM_FROUND_TO_ZERO |
                                                                                            _MM_FROUND_NO_EXC),
                                                                  _CMP_EQ_OQ),
                                                    _mm256_cmp_pd(bottom24, _mm256_round_pd(bottom24, _MM_FROUND_TO_ZERO |
                                                                                                  _MM_FROUND_NO_EXC),
                                                                  _CMP_EQ_OQ))) == 15;
  }
}

bool Wide() {
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return wide;
}

// The vector paths read a cell's texels before writing any of its pixels, so
// not on a plane warped onto itself; they keep texels in 16 bits and texel
// offsets in 32.
bool CanDrawWide(const Plane &to, const Plane &texture) {
  return Wide() && &to != &texture && to.bitCount == 32 && texture.width <= 65536 && texture.height <= 65536 &&
         int64_t{texture.height} * texture.pitch < int64_t{INT32_MAX} - texture.pitch;
}

// Asks for the texels a batch of cells will read, when they form a small
// rectangle (as they do for warps near the identity): the cells sweep about
// ten texture rows at once, more streams than the hardware follows.
void Prefetch(const Source &s, const CellRows *batch, int32_t count) {
  double lowU = batch[0].lowU, highU = batch[0].highU, lowV = batch[0].lowV, highV = batch[0].highV;
  for (int32_t k = 1; k < count; ++k) {
    lowU = std::min(lowU, batch[k].lowU), highU = std::max(highU, batch[k].highU);
    lowV = std::min(lowV, batch[k].lowV), highV = std::max(highV, batch[k].highV);
  }
  if (!(lowU >= 0 && lowV >= 0 && highU < s.width && highV < s.height && highU - lowU < 256 && highV - lowV < 32))
    return;
  const auto left = static_cast<int32_t>(lowU), right = std::min(static_cast<int32_t>(highU) + 2, s.width);
  const auto top = static_cast<int32_t>(lowV), bottom = std::min(static_cast<int32_t>(highV) + 2, s.height);
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t *row = s.origin + y * s.down;
    for (int32_t x = left; x < right; x += 16) __builtin_prefetch(row + x * 4);
    __builtin_prefetch(row + (right - 1) * 4);
  }
}

template <int32_t kBytes>
void DrawCellRow(const EffectMesh &e, const Plane &to, const Source &s, int32_t i, bool wide) {
  const float *above = Points(e) + size_t{2} * i * (e.columns + 1);
  const float *below = above + size_t{2} * (e.columns + 1);
  const ptrdiff_t outDown = -ptrdiff_t{to.pitch};
  uint8_t *out = to.Row(e.top + kCell * i) + static_cast<size_t>(e.left) * kBytes;
  // The cells' steps are worked out a batch ahead of drawing them: each is a
  // short chain of dependent additions, which batches overlap.
  constexpr int32_t kBatch = 16;
  CellRows batch[kBatch];
  for (int32_t j0 = 0; j0 < e.columns; j0 += kBatch) {
    const int32_t count = std::min(kBatch, e.columns - j0);
    if (wide) {
      SetCellRowsWide(above + 2 * j0, below + 2 * j0, count, batch);
      Prefetch(s, batch, count);
    } else {
      for (int32_t k = 0; k < count; ++k) SetCellRows(above + 2 * (j0 + k), below + 2 * (j0 + k), &batch[k]);
    }
    for (int32_t k = 0; k < count; ++k, out += kCell * kBytes) {
      const CellRows &r = batch[k];
      if constexpr (kBytes == 4) {
        if (wide && IsPlain(s, r)) {
          DrawPlainCellWide(s, r, out, outDown);
          continue;
        }
        if (wide && r.reach <= kWideReach) {
          DrawCellWide(s, r, out, outDown);
          continue;
        }
      }
      DrawCell<kBytes>(s, r, out, outDown);
    }
  }
}

void DrawCellRow(const EffectMesh &e, const Plane &to, const Plane &texture, int32_t i, bool wide) {
  const Source s = SourceOf(e, texture);
  switch (s.bytes) {
    case 1: return DrawCellRow<1>(e, to, s, i, false);
    case 2: return DrawCellRow<2>(e, to, s, i, false);
    case 3: return DrawCellRow<3>(e, to, s, i, false);
    default: return DrawCellRow<4>(e, to, s, i, wide);
  }
}

// ---- Built-ins

// A RECT argument: 0 is the whole plane; false when it cannot be read.
bool ReadRect(uint32_t address, const Plane &plane, PlaneRect *rect) {
  *rect = {0, 0, plane.width, plane.height};
  return address == 0 || ArenaLoad(address, rect);
}

// ef_init(slot, destination, destination rect, texture, texture rect)
uint32_t EfInit(BuiltinArgs args) {
  const uint32_t slot = args.word(0);
  if (slot >= kEffectSlots) return 0;
  Effects[slot].reset();
  const Plane *to = FindPlane(args.integer(1)), *texture = FindPlane(args.integer(3));
  if (to == nullptr || texture == nullptr || to->bitCount != texture->bitCount) return 0;
  PlaneRect area, source;
  if (!ReadRect(args.word(2), *to, &area) || !ReadRect(args.word(4), *texture, &source)) return 0;
  area = Intersect(area, to->clip);
  source = Intersect(source, {0, 0, texture->width, texture->height});
  if (Empty(area) || Empty(source)) return 0;
  // Under 8 pixels across or down there is no whole cell, and the mesh
  // formulas divide by the cell counts.
  const int32_t columns = (area.right - area.left) / kCell, rows = (area.bottom - area.top) / kCell;
  if (columns == 0 || rows == 0) return 0;
  const uint64_t size = uint64_t{2} * sizeof(float) * (columns + uint64_t{1}) * (rows + uint64_t{1});
  if (size > UINT32_MAX) return 0;
  const uint32_t mesh = ArenaAlloc(static_cast<uint32_t>(size), false, ArenaOwner::Host);
  if (mesh == 0) return 0;
  Effects[slot].reset(new EffectMesh{{args.integer(1), to->width, to->height, to->bitCount},
                                     {args.integer(3), texture->width, texture->height, texture->bitCount},
                                     area.left,
                                     area.top,
                                     source.left,
                                     source.top,
                                     source.right - source.left,
                                     source.bottom - source.top,
                                     columns,
                                     rows,
                                     mesh,
                                     {}});
  return mesh;
}

uint32_t EfFree(BuiltinArgs args) {
  const uint32_t slot = args.word(0);
  if (slot >= kEffectSlots) return 0;
  Effects[slot].reset();
  return 1;
}

uint32_t EfCopy(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const Plane *to = Unchanged(e->destination), *texture = Unchanged(e->texture);
  if (to == nullptr || texture == nullptr) return 0;
  if (!Drawable(to)) return 1;
  const bool wide = CanDrawWide(*to, *texture);
  auto row = [&](int32_t i) { DrawCellRow(*e, *to, *texture, i, wide); };
  // A plane warped onto itself reads pixels other rows write: one thread
  // keeps the result the same from run to run.
  if (to == texture) {
    for (int32_t i = 0; i < e->rows; ++i) row(i);
  } else {
    ForEachRow(e->rows, static_cast<int32_t>(std::min<int64_t>(int64_t{kCell} * kCell * e->columns, INT32_MAX)), row);
  }
  return 1;
}

// ef_info(slot, out): columns, rows, mesh address
uint32_t EfInfo(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const uint32_t words[3] = {static_cast<uint32_t>(e->columns), static_cast<uint32_t>(e->rows), e->mesh};
  uint8_t *out = args.word(1) != 0 ? ArenaSpan(args.word(1), sizeof words) : nullptr;
  if (out == nullptr) return 0;
  std::memcpy(out, words, sizeof words);
  return 1;
}

uint32_t EfClear(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  SetPoints(*e, [e](int32_t i, int32_t j) { return UV{double(IdentityU(*e, j)), double(IdentityV(*e, i))}; });
  return 1;
}

// ef_rotate(slot, cx, cy, scale, angle)
uint32_t EfRotate(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double cx = args.real(1), cy = args.real(2), scale = args.real(3), angle = args.real(4);
  const double c = std::cos(angle), s = std::sin(angle);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double du = IdentityU(*e, j) - cx, dv = IdentityV(*e, i) - cy;
    return UV{cx + scale * (c * du - s * dv), cy + scale * (c * dv + s * du)};
  });
  return 1;
}

// ef_tunnel(slot, depth, angle, distance)
uint32_t EfTunnel(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double depth = args.real(1), angle = args.real(2), distance = args.real(3);
  const double sa = std::sin(angle), ca = std::cos(angle);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double px = OffsetX(*e, j), py = OffsetY(*e, i);
    const double b = distance * sa + ca * px, z = distance * ca - sa * px;
    const double q = py * py + b * b;
    double a = std::abs(b) < 0.0001 ? (py > 0 ? 0.25 : 0.75) : std::atan2(py, b) / (2 * kPi);
    if (a < 0) a += 1;
    return UV{a * e->textureWidth, q == 0 ? 0 : depth / 100 * z * z / q};
  });
  return 1;
}

// ef_land(slot, scale, angle1, angle2, height)
uint32_t EfLand(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double scale = args.real(1), angle1 = args.real(2), angle2 = args.real(3), height = args.real(4);
  const double s1 = std::sin(angle1), c1 = std::cos(angle1), s2 = std::sin(angle2), c2 = std::cos(angle2);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double px = OffsetX(*e, j), py = OffsetY(*e, i);
    const double d = height * s1 + c1 * px;
    double depth = py * c2 - s2 * d;
    const double x = py * s2 + c2 * d, y = height * c1 - s1 * px;
    if (depth < 0) depth = -depth;
    if (depth == 0) depth = 1;
    return UV{x * scale / depth * 0.4, y * scale / depth * 0.4};
  });
  return 1;
}

// ef_ball(slot, scale, angle1, angle2, distance)
uint32_t EfBall(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double scale = args.real(1), angle1 = args.real(2), angle2 = args.real(3), distance = args.real(4);
  const double s1 = std::sin(angle1), c1 = std::cos(angle1), s2 = std::sin(angle2), c2 = std::cos(angle2);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double px = OffsetX(*e, j), py = OffsetY(*e, i);
    const double a = distance * c1 - py * s1, t = distance * s1 + py * c1;
    const double x = a * s2 + c2 * px, y = a * c2 - s2 * px;
    const double n = std::sqrt(t * t + x * x + y * y);
    // The eye on the ball's surface sees no direction: the point takes the centre.
    return n == 0 ? UV{0, 0} : UV{scale * x / n, scale * y / n};
  });
  return 1;
}

// ef_whirl(slot, twist)
uint32_t EfWhirl(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double twist = args.real(1);
  const double cellU = double(e->textureWidth) / e->columns, cellV = double(e->textureHeight) / e->rows;
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const int32_t ex = j - e->columns / 2, f = i - e->rows / 2;
    const double g = ex == 0 ? (f <= 0 ? 3 * kPi / 2 : kPi / 2) : std::atan(double(f) / ex) + (ex < 0 ? kPi : 0);
    const double r = std::sqrt(double(f) * f + double(ex) * ex);
    const double l = g + twist / (r + 1);
    return UV{e->textureWidth / 2.0 + cellU * r * std::cos(l), e->textureHeight / 2.0 + cellV * r * std::sin(l)};
  });
  return 1;
}

// ef_raster(slot, phase, wavelength, amplitude)
uint32_t EfRaster(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double phase = args.real(1), wavelength = args.real(2), amplitude = args.real(3);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double angle = std::abs(wavelength) > 0.0001 ? 2 * kPi * (phase + kCell * i) / wavelength : 0;
    return UV{amplitude * std::sin(angle) + double(j) * e->textureWidth / e->columns,
              double(i) * e->textureHeight / e->rows};
  });
  return 1;
}

// ef_lens(slot, x, y, radius, strength): adds to the mesh.
uint32_t EfLens(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double x = args.real(1), y = args.real(2), radius = args.real(3), strength = args.real(4);
  int32_t j0 = Truncate((x - radius) / kCell), j1 = Truncate((x + radius) / kCell);
  int32_t i0 = Truncate((y - radius) / kCell), i1 = Truncate((y + radius) / kCell);
  if (j1 < 0 || j0 >= e->columns || i1 < 0 || i0 >= e->rows) return 0;
  j0 = std::max(j0, 0), j1 = std::min(j1, e->columns), i0 = std::max(i0, 0), i1 = std::min(i1, e->rows);
  float *points = Points(*e);
  for (int32_t i = i0; i <= i1; ++i)
    for (int32_t j = j0; j <= j1; ++j) {
      const double dx = kCell * j - x, dy = kCell * i - y, d = std::sqrt(dx * dx + dy * dy);
      // A lens of radius 0 would divide 0 by 0 at its centre: it bends nothing.
      if (!(radius > 0 && radius >= d)) continue;
      const double k = (radius - d) * strength / radius;
      float *p = points + 2 * (size_t{static_cast<uint32_t>(i)} * (e->columns + 1) + j);
      p[0] = static_cast<float>(p[0] + k * dx);
      p[1] = static_cast<float>(p[1] + k * dy);
    }
  return 1;
}

// ef_blob(slot, x, y, radius, height): a drop on the water's front grid.
uint32_t EfBlob(BuiltinArgs args) {
  EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  HeightField &h = e->heights;
  if (h.cells == nullptr) {
    h.stride = e->columns + 3;
    const size_t grid = size_t{static_cast<uint32_t>(h.stride)} * (e->rows + 3);
    h.cells.reset(new (std::nothrow) float[1 + 2 * grid]());
    if (h.cells == nullptr) return 0;
    h.front = 1;
    h.back = 1 + grid;
  }
  const double x = args.real(1), y = args.real(2), radius = args.real(3), height = args.real(4);
  const int32_t k0 = std::max(Truncate(x - radius) / kCell, 0);
  const int32_t k1 = std::min(Truncate(x + radius + 7) / kCell, e->columns);
  const int32_t r0 = std::max(Truncate(y - radius) / kCell, 0);
  const int32_t r1 = std::min(Truncate(y + radius + 7) / kCell, e->rows);
  float *front = h.cells.get() + h.front;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t k = k0; k <= k1; ++k) {
      const double dx = kCell * k - x, dy = kCell * r - y, d = std::sqrt(dx * dx + dy * dy);
      if (!(radius > 0 && radius >= d)) continue;  // radius 0: see ef_lens
      float &cell = front[size_t{static_cast<uint32_t>(r + 1)} * h.stride + k + 1];
      cell = static_cast<float>(cell + (radius - d) * height / radius);
    }
  return 1;
}

// ef_water(slot, damping): one ripple step, then the mesh from the heights.
uint32_t EfWater(BuiltinArgs args) {
  EffectMesh *e = Find(args);
  if (e == nullptr || e->heights.cells == nullptr) return 0;
  HeightField &h = e->heights;
  const float damping = args.real(1);
  float *g = h.cells.get() + h.front;
  if (std::abs(damping) > 0.0001f) {
    const float *b = h.cells.get() + h.back;
    const ptrdiff_t s = h.stride;
    for (int32_t y = 1; y <= e->rows + 1; ++y)
      for (int32_t x = 0; x <= e->columns; ++x) {
        const ptrdiff_t at = y * s + x;
        const float n = (b[at - s - 1] + b[at - s] + b[at - s + 1] + b[at - 1] + b[at + 1] + b[at + s - 1] +
                         b[at + s] + b[at + s + 1]) * 0.25f - g[at];
        g[at] = n - n / damping;
      }
    std::swap(h.front, h.back);
  }
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const float *row = g + size_t{static_cast<uint32_t>(i + 1)} * h.stride + j;
    return UV{double(j) * e->textureWidth / e->columns + (row[0] - row[1]),
              double(i) * e->textureHeight / e->rows + (row[0] - row[h.stride])};
  });
  return 1;
}

const BuiltinBinding kEffectBuiltins[] = {
    {BI_ef_init, EfInit},     {BI_ef_free, EfFree},   {BI_ef_copy, EfCopy},   {BI_ef_info, EfInfo},
    {BI_ef_rotate, EfRotate}, {BI_ef_tunnel, EfTunnel}, {BI_ef_land, EfLand}, {BI_ef_ball, EfBall},
    {BI_ef_whirl, EfWhirl},   {BI_ef_raster, EfRaster}, {BI_ef_blob, EfBlob}, {BI_ef_water, EfWater},
    {BI_ef_clear, EfClear},   {BI_ef_lens, EfLens},
};

}  // namespace

void FreeAllEffects() {
  for (std::unique_ptr<EffectMesh> &effect : Effects) effect.reset();
}

void BindEffectBuiltins() { BindBuiltins(kEffectBuiltins); }
