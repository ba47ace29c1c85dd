// freemap, rotate, smooth, tiled and scroll: geometric transforms of the
// pixels of planes. freemap and rotate are a forward mapper that draws one
// line of a source row per step along two edges of a quad; smooth scales
// with bilinear filtering, rows split among workers; tiled samples a turned
// and scaled tiling; scroll rotates a rectangle's contents in place.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/filter_common.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/parallel_rows.h"
#include "graphics/plane.h"
#include "runtime/lookup_tables.h"
#include "vm/builtins.h"

namespace {

// The mapper takes a step per pixel of the longer quad edge and a point per
// pixel of each line, so corners further than this from the destination are
// refused rather than walked for minutes.
constexpr int64_t kQuadReach = 1 << 15;

// The bits a key is compared with, per bytes per pixel: alpha and the
// unused top bit of 16-bit pixels do not count.
constexpr uint32_t kKeyMask[5] = {0, 0xFF, 0x7FFF, 0xFFFFFF, 0xFFFFFF};

struct ColorKey {
  bool on = false;
  uint32_t bits = 0;  // in the source's pixel format
};

// A key argument: negative is none; otherwise a script colour, taken as RGB
// for sources above 8 bits and as a palette index for 8-bit ones.
ColorKey MakeKey(int32_t value, const Plane &source) {
  if (value < 0) return {};
  const uint32_t color = static_cast<uint32_t>(value);
  if (source.bitCount <= 8) return {true, ColorToIndex(color)};
  const uint32_t rgb = ColorToRgb(color);
  return {true, source.bitCount == 16 ? uint32_t{PackRgb15(rgb)} : rgb};
}

bool IsKey(const ColorKey &key, const uint8_t *p, int bytes) {
  if (!key.on) return false;
  uint32_t raw = 0;
  std::memcpy(&raw, p, static_cast<size_t>(bytes));
  return (raw & kKeyMask[bytes]) == key.bits;
}

const Plane *FindDrawable(int32_t number) {
  const Plane *plane = FindPlane(number);
  return Drawable(plane) ? plane : nullptr;
}

int64_t Sign(int64_t v) { return (v > 0) - (v < 0); }

// Steps from (x0, y0) towards (x1, y1), one pixel in x or in y per step.
struct EdgeWalker {
  int64_t x, y, sx, sy, dx, dy, error;

  int64_t Length() const { return dx + dy; }

  void Step() {
    if (dx < dy) {
      error += 2 * dx;
      if (error < 0) {
        y += sy;
        return;
      }
      x += sx;
    } else {
      error += 2 * dy;
      if (error < 0) {
        x += sx;
        return;
      }
      y += sy;
    }
    error -= 2 * (dx + dy);
  }
};

struct QuadPoint {
  int64_t x, y;
};

EdgeWalker StartEdge(QuadPoint from, QuadPoint to) {
  const int64_t dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
  return {from.x, from.y, Sign(to.x - from.x), Sign(to.y - from.y), dx, dy, dx < dy ? -dy : -dx};
}

// Floor and ceiling of n / d for d > 0, whatever the sign of n.
int64_t FloorDiv(int64_t n, int64_t d) { return n / d - (n % d < 0); }
int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// One line of the mapper: the points of the 8-connected line a-b that lie on
// the destination receive the pixels of a source row of sourceWidth pixels,
// spread evenly along it. Point k of the line is
//   across = (2 k minor + major) / (2 major)  steps along the minor axis,
// and reads pixel max(0, ceil((1 - w + 2 k (w - 1)) / (2 major))) of the row,
// the closed forms of the two error loops. The points on the plane are a
// run of k found once; along it both quotients advance by their remainders.
template <int Bytes, bool Keyed>
void DrawMappedLine(const Plane &dst, QuadPoint a, QuadPoint b, const uint8_t *row, int64_t sourceWidth,
                    uint32_t keyBits) {
  const bool xMajor = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
  const int64_t major = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
  const int64_t minor = std::min(std::abs(b.x - a.x), std::abs(b.y - a.y));
  const int64_t majorStep = Sign(xMajor ? b.x - a.x : b.y - a.y), minorStep = Sign(xMajor ? b.y - a.y : b.x - a.x);
  const int64_t majorStart = xMajor ? a.x : a.y, minorStart = xMajor ? a.y : a.x;
  const int64_t majorSize = xMajor ? dst.width : dst.height, minorSize = xMajor ? dst.height : dst.width;
  int64_t first = 0, last = major;
  if (majorStep < 0) {
    first = std::max(first, majorStart - (majorSize - 1));
    last = std::min(last, majorStart);
  } else {
    first = std::max(first, -majorStart);
    last = std::min(last, majorSize - 1 - majorStart);
  }
  // The steps across that keep the minor coordinate on the plane.
  if (minor == 0) {
    if (minorStart < 0 || minorStart >= minorSize) return;
  } else {
    const int64_t low = minorStep > 0 ? -minorStart : minorStart - (minorSize - 1);
    const int64_t high = minorStep > 0 ? minorSize - 1 - minorStart : minorStart;
    first = std::max(first, CeilDiv(2 * major * low - major, 2 * minor));
    last = std::min(last, FloorDiv(2 * major * high + major - 1, 2 * minor));
  }
  if (first > last) return;
  const int64_t span = std::max<int64_t>(2 * major, 1);  // a single point steps nowhere
  const int64_t across = major == 0 ? 0 : (2 * first * minor + major) / span;
  int64_t acrossRest = major == 0 ? 0 : (2 * first * minor + major) % span;
  // ceil(p / span) is floor((p + span - 1) / span).
  const int64_t pending = major == 0 ? 1 - span : 1 - sourceWidth + 2 * first * (sourceWidth - 1) + span - 1;
  int64_t advanced = FloorDiv(pending, span), advancedRest = pending - advanced * span;
  const int64_t advance = 2 * (sourceWidth - 1) / span, advanceRest = 2 * (sourceWidth - 1) % span;

  const int64_t pitch = dst.pitch;
  const int64_t at = majorStart + first * majorStep, m = minorStart + across * minorStep;
  uint8_t *d = dst.Row(static_cast<int32_t>(xMajor ? m : at)) + (xMajor ? at : m) * Bytes;
  const int64_t majorDelta = xMajor ? majorStep * Bytes : -majorStep * pitch;
  const int64_t minorDelta = xMajor ? -minorStep * pitch : minorStep * Bytes;
  for (int64_t k = first; k <= last; ++k) {
    const uint8_t *source = row + std::max<int64_t>(advanced, 0) * Bytes;
    if (!Keyed || (RawPixel<Bytes>(source) & kKeyMask[Bytes]) != keyBits) std::memcpy(d, source, Bytes);
    d += majorDelta;
    acrossRest += 2 * minor;
    if (acrossRest >= span) {
      acrossRest -= span;
      d += minorDelta;
    }
    advanced += advance;
    advancedRest += advanceRest;
    if (advancedRest >= span) {
      advancedRest -= span;
      ++advanced;
    }
  }
}

using LineDrawer = void (*)(const Plane &dst, QuadPoint a, QuadPoint b, const uint8_t *row, int64_t sourceWidth,
                            uint32_t keyBits);

template <int Bytes>
LineDrawer PickLine(bool keyed) {
  return keyed ? DrawMappedLine<Bytes, true> : DrawMappedLine<Bytes, false>;
}

// Maps the source rectangle onto the quad whose corners q[0..3] receive its
// top-left, bottom-left, bottom-right and top-right corners. 0 when refused,
// or when a source row runs off the source plane (what was drawn stays).
uint32_t MapQuad(const Plane *dst, const QuadPoint q[4], const Plane *src, const PlaneRect &from,
                 const ColorKey &key) {
  if (dst == nullptr || src == nullptr || dst->BytesPerPixel() != src->BytesPerPixel()) return 0;
  const int64_t left = from.left, top = from.top;
  const int64_t sourceHeight = int64_t{from.bottom} - top;
  if (int64_t{from.right} - left <= 0 || sourceHeight <= 0) return 0;
  for (int i = 0; i < 4; ++i)
    if (q[i].x < -kQuadReach || q[i].y < -kQuadReach || q[i].x > dst->width + kQuadReach ||
        q[i].y > dst->height + kQuadReach)
      return 0;
  // Rows are read as far as the source rectangle reaches, never past the plane.
  const int64_t sourceWidth = std::min<int64_t>(from.right, src->width) - left;

  const int bytes = src->BytesPerPixel();
  const LineDrawer draw = bytes == 1   ? PickLine<1>(key.on)
                          : bytes == 2 ? PickLine<2>(key.on)
                          : bytes == 3 ? PickLine<3>(key.on)
                                       : PickLine<4>(key.on);

  EdgeWalker a = StartEdge(q[0], q[1]), b = StartEdge(q[3], q[2]);
  const bool aLonger = a.Length() >= b.Length();
  EdgeWalker &longer = aLonger ? a : b, &shorter = aLonger ? b : a;
  const int64_t n = longer.Length();
  int64_t row = top, rowError = 1 - sourceHeight, g = -n;
  for (int64_t i = 0; i <= n; ++i) {
    if (left < 0 || left >= src->width || row < 0 || row >= src->height) return 0;
    draw(*dst, {a.x, a.y}, {b.x, b.y}, src->Row(static_cast<int32_t>(row)) + left * bytes, sourceWidth, key.bits);
    if (n > 0) {
      rowError += 2 * sourceHeight - 2;
      if (rowError > 0) {
        const int64_t rows = (rowError + 2 * n - 1) / (2 * n);
        row += rows;
        rowError -= rows * 2 * n;
      }
    }
    longer.Step();
    if (a.Length() == b.Length()) {
      shorter.Step();
      g = -n;
    } else if (const int64_t u = 2 * shorter.Length() + g; u >= 0) {
      shorter.Step();
      g = u - 2 * n;
    } else {
      g = u;
    }
  }
  return 1;
}

// freemap(destination, quad, source, source rect, key)
uint32_t Freemap(BuiltinArgs args) {
  const Plane *dst = FindDrawable(args.integer(0)), *src = FindDrawable(args.integer(2));
  if (dst == nullptr || src == nullptr) return 0;
  QuadPoint q[4] = {{0, 0}, {0, dst->height - 1}, {dst->width - 1, dst->height - 1}, {dst->width - 1, 0}};
  if (args.word(1) != 0) {
    int32_t corners[8];
    if (!ArenaLoad(args.word(1), &corners)) return 0;
    for (int i = 0; i < 4; ++i) q[i] = {corners[2 * i], corners[2 * i + 1]};
  }
  PlaneRect from;
  if (!ReadRect(args.word(3), *src, &from)) return 0;
  return MapQuad(dst, q, src, from, MakeKey(args.integer(4), *src));
}

// (x, y) turned about (cx, cy) by the 16.16 cosine and sine.
QuadPoint Turn(int64_t x, int64_t y, int64_t cx, int64_t cy, int64_t cs, int64_t sn) {
  return {cx + (((x - cx) * cs - (y - cy) * sn) >> 16), cy + (((x - cx) * sn + (y - cy) * cs) >> 16)};
}

// rotate(destination, rect, source, source rect, angle, key)
uint32_t Rotate(BuiltinArgs args) {
  const Plane *dst = FindDrawable(args.integer(0)), *src = FindDrawable(args.integer(2));
  const int32_t *sine = SineTable();
  if (dst == nullptr || src == nullptr || sine == nullptr) return 0;
  PlaneRect to, from;
  if (!ReadRect(args.word(1), *dst, &to) || !ReadRect(args.word(3), *src, &from)) return 0;
  to = Intersect(to, dst->clip);
  from = Intersect(from, Bounds(*src));
  if (Empty(to) || Empty(from)) return 0;
  const uint32_t angle = args.word(4);
  const int64_t sn = sine[angle & (kSineSteps - 1)], cs = sine[(angle + kSineSteps / 4) & (kSineSteps - 1)];
  const int64_t spanX = int64_t{to.left} + to.right - 1, spanY = int64_t{to.top} + to.bottom - 1;
  const int64_t cx = spanX / 2, cy = spanY / 2;
  const QuadPoint p0 = Turn(to.left, to.top, cx, cy, cs, sn), p1 = Turn(to.left, to.bottom - 1, cx, cy, cs, sn);
  const QuadPoint q[4] = {p0, p1, {spanX - p0.x, spanY - p0.y}, {spanX - p1.x, spanY - p1.y}};
  MapQuad(dst, q, src, from, MakeKey(args.integer(5), *src));
  return 1;
}

// One axis of a bilinear scaling: per drawn destination pixel its source
// texel and the next one (the texel itself at the source's far end), both
// relative to the clipped source, and the top 8 bits of the fraction.
struct SampleAxis {
  std::vector<int32_t> texel, next;
  std::vector<uint8_t> weight;
  int64_t skipped = 0;  // destination pixels at the start whose texel was clipped off
};

// sourceSize and destinationSize are the rectangles as given; the drawn
// pixels are those of [destinationSkip, destinationSkip + count) whose texel
// lies in [sourceSkip, sourceSkip + sourceCount), positions counting from the
// unclipped rectangles so that clipping never moves a sample.
SampleAxis Sample(int64_t sourceSize, int64_t destinationSize, int64_t destinationSkip, int64_t count,
                  int64_t sourceSkip, int64_t sourceCount) {
  constexpr __int128 kOne = __int128{1} << 32;
  __int128 step = kOne, start = 0;
  if (sourceSize < destinationSize) {
    step = sourceSize * kOne / (destinationSize + 1);
    start = step;
  } else if (sourceSize > destinationSize) {
    step = sourceSize * kOne / destinationSize;
    start = step / 2 - (kOne / 2 - 1);
  }
  SampleAxis axis;
  for (int64_t i = 0; i < count; ++i) {
    const __int128 position = start + (destinationSkip + i) * step;
    const int64_t texel = static_cast<int64_t>(position >> 32) - sourceSkip;
    if (texel < 0) {
      ++axis.skipped;
      continue;
    }
    if (texel >= sourceCount) break;
    axis.texel.push_back(static_cast<int32_t>(texel));
    axis.next.push_back(static_cast<int32_t>(texel < sourceCount - 1 ? texel + 1 : texel));
    axis.weight.push_back(static_cast<uint8_t>(position >> 24));
  }
  return axis;
}

struct SmoothJob {
  const Plane *dst;
  int64_t left, top;  // the first drawn destination pixel
  const SourceRows *source;
  const SampleAxis *columns, *rows;
  ColorKey key;
};

// One destination row: four samples, keyed ones replaced by the pixel
// already there, mixed per channel.
template <int S, int D>
void SmoothRow(const SmoothJob &job, int32_t i) {
  constexpr int kChannels = MixedChannels(S, D);
  const SampleAxis &columns = *job.columns, &rows = *job.rows;
  const uint8_t *upper = job.source->Row(rows.texel[i]), *lower = job.source->Row(rows.next[i]);
  const int32_t fy = rows.weight[i];
  uint8_t *d = job.dst->Row(static_cast<int32_t>(job.top + i)) + job.left * D;
  for (size_t x = 0; x < columns.texel.size(); ++x, d += D) {
    const int64_t near = int64_t{columns.texel[x]} * S, far = int64_t{columns.next[x]} * S;
    const uint8_t *samples[4] = {upper + near, upper + far, lower + near, lower + far};  // t00 t10 t01 t11
    int32_t t[4][4];
    for (int k = 0; k < 4; ++k) {
      if (IsKey(job.key, samples[k], S))
        LoadChannels<D>(d, t[k]);
      else
        LoadChannels<S>(samples[k], t[k]);
    }
    const int32_t fx = columns.weight[x];
    int32_t out[4];
    for (int c = 0; c < kChannels; ++c)
      out[c] = t[0][c] + (((t[3][c] + t[0][c] - t[1][c] - t[2][c]) * fx * fy + (t[1][c] - t[0][c]) * fx * 256 +
                           (t[2][c] - t[0][c]) * fy * 256) >>
                          16);
    StoreChannels<D>(d, out, kChannels);
  }
}

// Without a key, between planes of the same byte depth, every byte mixes
// alone, and the formula regroups into a pass along the row and one down:
//   H = s0 (256 - fx) + s1 fx  (per source row),
//   out = (H0 (256 - fy) + H1 fy) >> 16,
// whose numerator equals 65536 t00 + the formula's sum for every input, so
// the shift floors it alike. H is at most 65280 and each product fits 16
// bits; a source row's H serves each destination row that reads it.
struct SeparableSmooth {
  const SmoothJob *job;
  size_t bytes;                   // bytes of a drawn destination row
  size_t paired;                  // leading columns whose next texel is the one after
  std::vector<uint16_t> weights;  // per column: 256 - fx four times, fx four times
};

template <int S>
void MixAlongPlain(const uint8_t *row, const SampleAxis &columns, size_t from, uint16_t *h) {
  for (size_t x = from; x < columns.texel.size(); ++x) {
    const uint8_t *s0 = row + int64_t{columns.texel[x]} * S, *s1 = row + int64_t{columns.next[x]} * S;
    const uint32_t fx = columns.weight[x], gx = 256 - fx;
    for (int c = 0; c < S; ++c) h[x * S + c] = static_cast<uint16_t>(s0[c] * gx + s1[c] * fx);
  }
}

void MixDownPlain(const uint16_t *h0, const uint16_t *h1, uint32_t fy, uint8_t *d, size_t n) {
  const uint32_t gy = 256 - fy;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((h0[i] * gy + h1[i] * fy) >> 16);
}

#define WIDE __attribute__((target("avx2")))

// Both texels of a column come in one 8-byte load, are spread to 16 bits,
// weighted, and the two halves added: H(x) lands in the low half of lane 0,
// H(x + 1) in that of lane 1.
WIDE inline __m256i MixPair(const uint8_t *row, const int32_t *texel, const uint16_t *weights, size_t x) {
  uint64_t p0, p1;
  std::memcpy(&p0, row + int64_t{texel[x]} * 4, 8);
  std::memcpy(&p1, row + int64_t{texel[x + 1]} * 4, 8);
  const __m256i v = _mm256_cvtepu8_epi16(_mm_set_epi64x(static_cast<int64_t>(p1), static_cast<int64_t>(p0)));
  const __m256i m = _mm256_mullo_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 8 * x)));
  return _mm256_add_epi16(m, _mm256_srli_si256(m, 8));
}

// Four 32-bit columns a step while the next texel is the one after.
WIDE void MixAlong4Wide(const uint8_t *row, const SeparableSmooth &plan, uint16_t *h) {
  const SampleAxis &columns = *plan.job->columns;
  const int32_t *texel = columns.texel.data();
  const uint16_t *weights = plan.weights.data();
  size_t x = 0;
  for (; x + 4 <= plan.paired; x += 4) {
    const __m256i pairs = _mm256_unpacklo_epi64(MixPair(row, texel, weights, x), MixPair(row, texel, weights, x + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(h + 4 * x), _mm256_permute4x64_epi64(pairs, 0xD8));
  }
  MixAlongPlain<4>(row, columns, x, h);
}

// hi and lo halves of both 32-bit products; the sum's top half is the two
// hi halves plus the carry out of the lo ones.
WIDE inline __m256i MixDown16(const uint16_t *h0, const uint16_t *h1, __m256i wg, __m256i wy) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1));
  const __m256i lo = _mm256_mullo_epi16(a, wg), sum = _mm256_add_epi16(lo, _mm256_mullo_epi16(b, wy));
  const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(a, wg), _mm256_mulhi_epu16(b, wy));
  const __m256i noCarry = _mm256_cmpeq_epi16(_mm256_max_epu16(sum, lo), sum);  // all ones, or 0
  return _mm256_add_epi16(hi, _mm256_add_epi16(noCarry, _mm256_set1_epi16(1)));
}

WIDE void MixDownWide(const uint16_t *h0, const uint16_t *h1, uint32_t fy, uint8_t *d, size_t n) {
  const __m256i wy = _mm256_set1_epi16(static_cast<int16_t>(fy));
  const __m256i wg = _mm256_set1_epi16(static_cast<int16_t>(256 - fy));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i bytes =
        _mm256_packus_epi16(MixDown16(h0 + i, h1 + i, wg, wy), MixDown16(h0 + i + 16, h1 + i + 16, wg, wy));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_permute4x64_epi64(bytes, 0xD8));
  }
  MixDownPlain(h0 + i, h1 + i, fy, d + i, n - i);
}

#undef WIDE

bool Avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// One worker's run of destination rows [begin, end): the H of the two
// source rows last mixed are kept.
template <int S>
void SmoothRowsSeparable(const SeparableSmooth &plan, int32_t begin, int32_t end) {
  const SmoothJob &job = *plan.job;
  const SampleAxis &rows = *job.rows;
  const size_t n = plan.bytes;
  const bool avx2 = Avx2();
  std::vector<uint16_t> h(2 * n);
  int32_t held[2] = {-1, -1};  // the source row in each half of h
  auto mixed = [&](int32_t y, int32_t keep) -> const uint16_t * {
    for (int k = 0; k < 2; ++k)
      if (held[k] == y) return h.data() + k * n;
    const int k = held[0] == keep ? 1 : 0;
    const uint8_t *row = job.source->Row(y);
    if (S == 4 && avx2)
      MixAlong4Wide(row, plan, h.data() + k * n);
    else
      MixAlongPlain<S>(row, *job.columns, 0, h.data() + k * n);
    held[k] = y;
    return h.data() + k * n;
  };
  for (int32_t i = begin; i < end; ++i) {
    const int32_t upper = rows.texel[i], lower = rows.next[i];
    const uint16_t *h0 = mixed(upper, lower);
    const uint16_t *h1 = mixed(lower, upper);
    (avx2 ? MixDownWide : MixDownPlain)(h0, h1, rows.weight[i],
                                        job.dst->Row(static_cast<int32_t>(job.top + i)) + job.left * S, n);
  }
}

// Rows are handed out in bands so that a band's rows share their H.
constexpr int32_t kSmoothBand = 16;

template <int S>
void SmoothSeparable(const SmoothJob &job) {
  const SampleAxis &columns = *job.columns;
  const size_t count = columns.texel.size();
  SeparableSmooth plan{&job, count * S, 0, {}};
  while (plan.paired < count && columns.next[plan.paired] == columns.texel[plan.paired] + 1) ++plan.paired;
  if (S == 4) {
    plan.weights.resize(8 * count);
    for (size_t x = 0; x < count; ++x)
      for (int c = 0; c < 4; ++c) {
        plan.weights[8 * x + c] = static_cast<uint16_t>(256 - columns.weight[x]);
        plan.weights[8 * x + 4 + c] = columns.weight[x];
      }
  }
  const int32_t rows = static_cast<int32_t>(job.rows->texel.size());
  const int32_t bands = (rows + kSmoothBand - 1) / kSmoothBand;
  const int64_t bandPixels = int64_t{kSmoothBand} * static_cast<int64_t>(count);
  ForEachRow(bands, static_cast<int32_t>(std::min<int64_t>(bandPixels, INT32_MAX)), [&](int32_t band) {
    SmoothRowsSeparable<S>(plan, band * kSmoothBand, std::min(rows, (band + 1) * kSmoothBand));
  });
}

using SmoothRowFunction = void (*)(const SmoothJob &job, int32_t i);

struct SmoothPair {
  int sourceBytes, destinationBytes;
  SmoothRowFunction row;
};

constexpr SmoothPair kSmoothPairs[] = {
    {1, 1, SmoothRow<1, 1>}, {2, 2, SmoothRow<2, 2>}, {3, 3, SmoothRow<3, 3>},
    {3, 4, SmoothRow<3, 4>}, {4, 3, SmoothRow<4, 3>}, {4, 4, SmoothRow<4, 4>},
};

// smooth(destination, rect, source, source rect, key)
uint32_t Smooth(BuiltinArgs args) {
  const Plane *dst = FindPlane(args.integer(0)), *src = FindPlane(args.integer(2));
  if (dst == nullptr || src == nullptr) return 0;
  PlaneRect to, from;
  if (!ReadRect(args.word(1), *dst, &to) || !ReadRect(args.word(3), *src, &from)) return 0;
  const int64_t width = int64_t{to.right} - to.left, height = int64_t{to.bottom} - to.top;
  const int64_t sourceWidth = int64_t{from.right} - from.left, sourceHeight = int64_t{from.bottom} - from.top;
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return 0;
  const PlaneRect area = Intersect(to, dst->clip), readable = Intersect(from, Bounds(*src));
  if (Empty(area) || Empty(readable)) return 0;
  const SmoothPair *pair = std::find_if(std::begin(kSmoothPairs), std::end(kSmoothPairs), [&](const SmoothPair &p) {
    return p.sourceBytes * 8 == src->bitCount && p.destinationBytes * 8 == dst->bitCount;
  });
  if (pair == std::end(kSmoothPairs)) return 1;

  const SampleAxis columns = Sample(sourceWidth, width, int64_t{area.left} - to.left, area.right - area.left,
                                    int64_t{readable.left} - from.left, readable.right - readable.left);
  const SampleAxis rows = Sample(sourceHeight, height, int64_t{area.top} - to.top, area.bottom - area.top,
                                 int64_t{readable.top} - from.top, readable.bottom - readable.top);
  if (columns.texel.empty() || rows.texel.empty()) return 1;
  const SourceRows source(*src, readable, *dst);
  const SmoothJob job{dst, area.left + columns.skipped, area.top + rows.skipped, &source, &columns, &rows,
                      MakeKey(args.integer(4), *src)};
  // Keys and the packed channels of 16 bits need the sample-by-sample mix.
  const bool separable = !job.key.on && src->bitCount == dst->bitCount && src->bitCount != 16;
  if (separable && src->bitCount == 8)
    SmoothSeparable<1>(job);
  else if (separable && src->bitCount == 24)
    SmoothSeparable<3>(job);
  else if (separable)
    SmoothSeparable<4>(job);
  else
    ForEachRow(static_cast<int32_t>(rows.texel.size()), static_cast<int32_t>(columns.texel.size()),
               [&](int32_t i) { pair->row(job, i); });
  return 1;
}

// The true remainder, 0..size - 1 whatever the sign of v.
int64_t Wrap(int64_t v, int64_t size) {
  const int64_t r = v % size;
  return r < 0 ? r + size : r;
}

// tiled(destination, rect, source, source rect, angle, scale)
uint32_t Tiled(BuiltinArgs args) {
  const Plane *dst = FindDrawable(args.integer(0)), *src = FindDrawable(args.integer(2));
  const int32_t *sine = SineTable();
  if (dst == nullptr || src == nullptr || sine == nullptr || dst->bitCount != src->bitCount) return 0;
  PlaneRect to, from;
  if (!ReadRect(args.word(1), *dst, &to) || !ReadRect(args.word(3), *src, &from)) return 0;
  to = Intersect(to, dst->clip);
  from = Intersect(from, Bounds(*src));
  if (Empty(to) || Empty(from)) return 0;
  const uint32_t angle = args.word(4);
  const int64_t scale = args.integer(5) == 0 ? 1 : args.integer(5);
  const int64_t cs = sine[(angle + kSineSteps / 4) & (kSineSteps - 1)] * int64_t{65536} / scale;
  const int64_t sn = sine[angle & (kSineSteps - 1)] * int64_t{65536} / scale;
  const int bytes = dst->BytesPerPixel();
  const int64_t width = to.right - to.left, height = to.bottom - to.top;
  const int64_t sourceWidth = from.right - from.left, sourceHeight = from.bottom - from.top;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t *d = dst->Row(static_cast<int32_t>(to.top + y)) + int64_t{to.left} * bytes;
    const int64_t dy = y - height / 2;
    for (int64_t x = 0; x < width; ++x, d += bytes) {
      const int64_t dx = x - width / 2;
      const int64_t u = Wrap((dx * cs + dy * sn) >> 16, sourceWidth), v = Wrap((dy * cs - dx * sn) >> 16, sourceHeight);
      const uint8_t *s = src->Row(static_cast<int32_t>(from.top + v)) + (from.left + u) * bytes;
      std::memcpy(d, s, static_cast<size_t>(bytes));
    }
  }
  return 1;
}

// scroll(plane, rect, dx, dy): the pixel at (x, y) of the rectangle moves to
// ((x - dx) mod width, (y - dy) mod height).
uint32_t Scroll(BuiltinArgs args) {
  const Plane *plane = FindDrawable(args.integer(0));
  if (plane == nullptr) return 0;
  PlaneRect rect;
  if (!ReadRect(args.word(1), *plane, &rect)) return 0;
  rect = Intersect(rect, plane->clip);
  if (Empty(rect)) return 0;
  const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int64_t dx = Wrap(args.integer(2), width), dy = Wrap(args.integer(3), height);
  if (dx == 0 && dy == 0) return 1;
  const std::unique_ptr<Plane> copy = AllocatePlane(width, height, plane->bitCount, 0);
  if (copy == nullptr) return 0;
  const int bytes = plane->BytesPerPixel();
  const size_t rowBytes = static_cast<size_t>(width) * bytes, head = static_cast<size_t>(dx) * bytes;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(copy->Row(y), plane->Row(rect.top + y) + int64_t{rect.left} * bytes, rowBytes);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *from = copy->Row(static_cast<int32_t>((y + dy) % height));
    uint8_t *to = plane->Row(rect.top + y) + int64_t{rect.left} * bytes;
    std::memcpy(to, from + head, rowBytes - head);
    std::memcpy(to + rowBytes - head, from, head);
  }
  return 1;
}

const BuiltinBinding kImageFilterBuiltins[] = {
    {BI_freemap, Freemap}, {BI_smooth, Smooth}, {BI_rotate, Rotate}, {BI_tiled, Tiled}, {BI_scroll, Scroll},
};

}  // namespace

void BindImageFilterBuiltins() { BindBuiltins(kImageFilterBuiltins); }
