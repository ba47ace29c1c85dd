// noise, slice, gradation, mosaic, monotone, blur and fire: filters that
// change the pixels of a rectangle, in place or from a source rectangle
// placed at a position. noise, slice and fire draw from the platform's small
// generator, so they run on the calling thread in a fixed order; monotone
// and blur split their lines among workers.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "graphics/filter_common.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/parallel_rows.h"
#include "graphics/plane.h"
#include "vm/builtins.h"

namespace {

// The small generator of the platform the engine was made on; scripts see
// its sequences, so it is kept apart from the Mersenne Twister they seed.
// Each thread starts at 1 and nothing reseeds it.
thread_local uint32_t g_smallState = 1;

int32_t SmallRandom() {
  g_smallState = g_smallState * 214013u + 2531011u;
  return static_cast<int32_t>((g_smallState >> 16) & 0x7FFF);
}

// Bytes indexed -256..511: 0 below 0, the index itself for 0..255, 255 above.
constexpr std::array<uint8_t, 768> kClampBytes = [] {
  std::array<uint8_t, 768> table{};
  for (int i = 0; i < 768; ++i) table[i] = static_cast<uint8_t>(std::clamp(i - 256, 0, 255));
  return table;
}();
const uint8_t *const kClamp = kClampBytes.data() + 256;

// monotone's tables (red, green, blue), rebuilt by every call; only the
// script thread writes them.
uint8_t g_toneTable[3][256];

const Plane *FindDrawable(int32_t number) {
  const Plane *plane = FindPlane(number);
  return Drawable(plane) ? plane : nullptr;
}

uint8_t *PixelAt(const Plane &plane, int64_t x, int64_t y) {
  return plane.Row(static_cast<int32_t>(y)) + x * plane.BytesPerPixel();
}

// The rectangle argument of the in-place filters, cut to the plane's clip;
// false when nothing is left or the record cannot be read.
bool ReadArea(const Plane &plane, uint32_t address, PlaneRect *area) {
  if (!ReadRect(address, plane, area)) return false;
  *area = Intersect(*area, plane.clip);
  return !Empty(*area);
}

// The copying filters' areas: the source rectangle placed at (x, y) and
// clipped by the destination's clip, the source shifted by the same amount
// and cut to its plane, which shifts the destination back. Both planes are
// drawable; false when nothing is left.
bool PlaceCopy(const Plane &dst, int64_t x, int64_t y, const Plane &src, uint32_t address, PlaneRect *to,
               PlaneRect *from) {
  PlaneRect rect;
  if (!ReadRect(address, src, &rect)) return false;
  int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  const int64_t enterX = std::max<int64_t>(0, dst.clip.left - x), enterY = std::max<int64_t>(0, dst.clip.top - y);
  x += enterX;
  left += enterX;
  y += enterY;
  top += enterY;
  right = std::min<int64_t>(right, left + dst.clip.right - x);
  bottom = std::min<int64_t>(bottom, top + dst.clip.bottom - y);
  const int64_t inX = std::max<int64_t>(0, -left), inY = std::max<int64_t>(0, -top);
  x += inX;
  left += inX;
  y += inY;
  top += inY;
  right = std::min<int64_t>(right, src.width);
  bottom = std::min<int64_t>(bottom, src.height);
  if (right <= left || bottom <= top) return false;
  *from = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
           static_cast<int32_t>(bottom)};
  *to = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + right - left),
         static_cast<int32_t>(y + bottom - top)};
  return true;
}

void CopyRows(const Plane &dst, const PlaneRect &to, const SourceRows &source) {
  const size_t rowBytes = static_cast<size_t>(to.right - to.left) * dst.BytesPerPixel();
  for (int32_t y = to.top; y < to.bottom; ++y) std::memcpy(PixelAt(dst, to.left, y), source.Row(y - to.top), rowBytes);
}

// noise(plane, rect, amount): per row a run of offsets o, o + m, o + 2m, ...
// (mod 256, or 32 for 5-bit channels); those above the threshold brighten.
template <int Bytes>
void NoiseRows(const Plane &plane, const PlaneRect &area, int32_t threshold) {
  constexpr int32_t kTop = Bytes == 2 ? 31 : 255;
  const int32_t e = Bytes == 2 ? threshold >> 3 : threshold;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t l = SmallRandom(), m = SmallRandom();
    int32_t o = l & kTop;
    uint8_t *p = PixelAt(plane, area.left, y);
    for (int32_t x = area.left; x < area.right; ++x, p += Bytes) {
      if (e < o) {
        int32_t c[4];
        LoadChannels<Bytes>(p, c);
        for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + o - e, kTop);
        if constexpr (Bytes == 2) {
          const uint8_t high = p[1] & 0x80;
          StoreChannels<2>(p, c, 3);
          p[1] |= high;
        } else {
          StoreChannels<Bytes>(p, c, 3);
        }
      }
      o = (o + m) & kTop;
    }
  }
}

using AreaFunction = void (*)(const Plane &plane, const PlaneRect &area, int32_t value);

// Per bytes per pixel; null where the filter leaves the plane alone.
constexpr AreaFunction kNoise[5] = {nullptr, nullptr, NoiseRows<2>, NoiseRows<3>, NoiseRows<4>};

uint32_t Noise(BuiltinArgs args) {
  const Plane *plane = FindDrawable(args.integer(0));
  PlaneRect area;
  if (plane == nullptr || !ReadArea(*plane, args.word(1), &area)) return 0;
  const int32_t amount = args.integer(2);
  const AreaFunction noise = kNoise[plane->BytesPerPixel()];
  if (amount > 0 && noise != nullptr) noise(*plane, area, amount < 256 ? 255 - amount : 0);
  return 1;
}

// slice(plane, rect, amount): every row shifted by a random amount in
// [-s, s), the vacated part zeroed.
uint32_t Slice(BuiltinArgs args) {
  const Plane *plane = FindDrawable(args.integer(0));
  PlaneRect area;
  if (plane == nullptr || !ReadArea(*plane, args.word(1), &area)) return 0;
  const int64_t amount = args.integer(2);
  if (amount <= 0) return 1;
  const int64_t width = area.right - area.left, reach = (width * std::min<int64_t>(amount, 256)) >> 8;
  if (reach == 0) return 1;
  const int64_t bytes = plane->BytesPerPixel();
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int64_t shift = SmallRandom() % (2 * reach) - reach;
    uint8_t *row = PixelAt(*plane, area.left, y);
    const size_t moved = static_cast<size_t>((width - std::abs(shift)) * bytes);
    const size_t vacated = static_cast<size_t>(std::abs(shift) * bytes);
    if (shift > 0) {
      std::memmove(row + vacated, row, moved);
      std::memset(row, 0, vacated);
    } else {
      std::memmove(row, row + vacated, moved);
      std::memset(row + moved, 0, vacated);
    }
  }
  return 1;
}

// The filters that average source pixels, for one pair of depths.
struct AverageJob {
  const Plane *dst;
  PlaneRect to;
  const SourceRows *source;
  int64_t blockWidth, blockHeight;  // mosaic
};

template <int S, int D>
void Average(const uint8_t *const *samples, int shift, uint8_t *d) {
  int32_t sum[4] = {}, c[4];
  for (int k = 0; k < 1 << shift; ++k) {
    LoadChannels<S>(samples[k], c);
    for (int i = 0; i < MixedChannels(S, D); ++i) sum[i] += c[i];
  }
  for (int i = 0; i < MixedChannels(S, D); ++i) sum[i] >>= shift;
  StoreChannels<D>(d, sum, MixedChannels(S, D));
}

// Each pixel the mean of its four neighbours; one outside the rectangle is
// the pixel itself.
template <int S, int D>
void GradationRows(const AverageJob &job) {
  const int32_t width = job.to.right - job.to.left, height = job.to.bottom - job.to.top;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *row = job.source->Row(y);
    const uint8_t *up = job.source->Row(y > 0 ? y - 1 : y), *down = job.source->Row(y < height - 1 ? y + 1 : y);
    uint8_t *d = PixelAt(*job.dst, job.to.left, job.to.top + y);
    for (int32_t x = 0; x < width; ++x, d += D) {
      const int32_t left = x > 0 ? x - 1 : x, right = x < width - 1 ? x + 1 : x;
      const uint8_t *samples[4] = {up + x * S, down + x * S, row + left * S, row + right * S};
      Average<S, D>(samples, 2, d);
    }
  }
}

// Blocks from the rectangle's top-left: a full block takes the mean of its
// four corners (the bottom ones from its first row when its last row lies
// outside), a narrower last block that of its left two. Each band's first
// row is then copied down the band.
template <int S, int D>
void MosaicRows(const AverageJob &job) {
  const int64_t width = job.to.right - job.to.left, height = job.to.bottom - job.to.top;
  const size_t rowBytes = static_cast<size_t>(width) * D;
  for (int64_t band = 0; band < height; band += job.blockHeight) {
    const int64_t last = band + job.blockHeight - 1;
    const uint8_t *top = job.source->Row(band), *bottom = job.source->Row(last < height ? last : band);
    uint8_t *first = PixelAt(*job.dst, job.to.left, job.to.top + band);
    for (int64_t x = 0; x < width; x += job.blockWidth) {
      const int64_t end = std::min(x + job.blockWidth, width);
      const bool full = x + job.blockWidth <= width;
      const int64_t right = (end - 1) * S;
      const uint8_t *samples[4] = {top + x * S, bottom + x * S, top + right, bottom + right};
      uint8_t *d = first + x * D;
      Average<S, D>(samples, full ? 2 : 1, d);
      for (uint8_t *p = d + D; p < first + end * D; p += D) {
        int32_t c[4];
        LoadChannels<D>(d, c);
        StoreChannels<D>(p, c, MixedChannels(S, D));
      }
    }
    for (int64_t y = band + 1; y < std::min(band + job.blockHeight, height); ++y)
      std::memcpy(PixelAt(*job.dst, job.to.left, job.to.top + y), first, rowBytes);
  }
}

using AverageFunction = void (*)(const AverageJob &job);

struct AveragePair {
  int sourceBytes, destinationBytes;
  AverageFunction gradation, mosaic;
};

constexpr AveragePair kAveragePairs[] = {
    {1, 1, GradationRows<1, 1>, MosaicRows<1, 1>}, {2, 2, GradationRows<2, 2>, MosaicRows<2, 2>},
    {3, 3, GradationRows<3, 3>, MosaicRows<3, 3>}, {3, 4, GradationRows<3, 4>, MosaicRows<3, 4>},
    {4, 3, GradationRows<4, 3>, MosaicRows<4, 3>}, {4, 4, GradationRows<4, 4>, MosaicRows<4, 4>},
};

// The common part of gradation and mosaic: 0 when refused, else 1 with
// the filter run.
uint32_t RunAverage(BuiltinArgs args, AverageFunction AveragePair::*filter, int64_t blockWidth, int64_t blockHeight) {
  const Plane *dst = FindDrawable(args.integer(0)), *src = FindDrawable(args.integer(3));
  if (dst == nullptr || src == nullptr) return 0;
  const AveragePair *pair = std::find_if(std::begin(kAveragePairs), std::end(kAveragePairs), [&](const AveragePair &p) {
    return p.sourceBytes == src->BytesPerPixel() && p.destinationBytes == dst->BytesPerPixel();
  });
  PlaneRect to, from;
  if (pair == std::end(kAveragePairs) || !PlaceCopy(*dst, args.integer(1), args.integer(2), *src, args.word(4), &to, &from))
    return 0;
  const SourceRows source(*src, from, *dst);
  if (blockWidth == 1 && blockHeight == 1 && src->bitCount == dst->bitCount) {
    CopyRows(*dst, to, source);
    return 1;
  }
  (pair->*filter)({dst, to, &source, blockWidth, blockHeight});
  return 1;
}

// gradation(destination, x, y, source, source rect)
uint32_t Gradation(BuiltinArgs args) { return RunAverage(args, &AveragePair::gradation, 0, 0); }

// A block size: its magnitude, at least 1.
int64_t BlockSize(int32_t value) { return std::max<int64_t>(std::abs(int64_t{value}), 1); }

// mosaic(destination, x, y, source, source rect, block width, block height)
uint32_t Mosaic(BuiltinArgs args) {
  return RunAverage(args, &AveragePair::mosaic, BlockSize(args.integer(5)), BlockSize(args.integer(6)));
}

// monotone(plane, rect, colour 1, colour 2): the grey level of each pixel
// through a ramp from colour 1 to colour 2.
template <int Bytes>
void MonotoneRow(const Plane &plane, const PlaneRect &area, int32_t y) {
  uint8_t *p = PixelAt(plane, area.left, y);
  for (int32_t x = area.left; x < area.right; ++x, p += Bytes) {
    int32_t c[4];  // blue, green, red
    LoadChannels<Bytes>(p, c);
    if constexpr (Bytes == 2) {
      const int32_t grey = (161184 * c[2] + 316446 * c[1] + 61455 * c[0]) >> 16;
      for (int i = 0; i < 3; ++i) c[i] = g_toneTable[2 - i][grey] >> 3;
      const uint8_t high = p[1] & 0x80;
      StoreChannels<2>(p, c, 3);
      p[1] |= high;
    } else {
      const int32_t grey = (19595 * c[2] + 38470 * c[1] + 7471 * c[0]) >> 16;
      for (int i = 0; i < 3; ++i) c[i] = g_toneTable[2 - i][grey];
      StoreChannels<Bytes>(p, c, 3);
    }
  }
}

using RowFunction = void (*)(const Plane &plane, const PlaneRect &area, int32_t y);

constexpr RowFunction kMonotone[5] = {nullptr, nullptr, MonotoneRow<2>, MonotoneRow<3>, MonotoneRow<4>};

uint32_t Monotone(BuiltinArgs args) {
  const Plane *plane = FindDrawable(args.integer(0));
  PlaneRect area;
  if (plane == nullptr || plane->bitCount <= 15 || !ReadArea(*plane, args.word(1), &area)) return 0;
  const uint32_t from = ColorToRgb(args.word(2)), to = ColorToRgb(args.word(3));
  for (int channel = 0; channel < 3; ++channel) {
    const int32_t a = (from >> (16 - 8 * channel)) & 0xFF, b = (to >> (16 - 8 * channel)) & 0xFF;
    for (int32_t i = 0; i < 256; ++i) g_toneTable[channel][i] = static_cast<uint8_t>(a + i * (b - a) / 255);
  }
  const RowFunction row = kMonotone[plane->BytesPerPixel()];
  ForEachRow(area.bottom - area.top, area.right - area.left, [&](int32_t i) { row(*plane, area, area.top + i); });
  return 1;
}

// One line of a box blur: each output the mean of the 2r + 1 samples centred
// on it, samples past the ends repeating the end one, kept as a running sum.
template <int Bytes>
void BlurLine(const uint8_t *s, int64_t sourceStep, uint8_t *d, int64_t destinationStep, int32_t count, int32_t r) {
  const uint32_t factor = 65536 / (2 * r + 1);
  auto sample = [&](int64_t i) { return s + std::clamp<int64_t>(i, 0, count - 1) * sourceStep; };
  uint32_t sum[Bytes] = {};
  for (int64_t k = -r; k <= r; ++k)
    for (int c = 0; c < Bytes; ++c) sum[c] += sample(k)[c];
  for (int32_t i = 0; i < count; ++i) {
    uint8_t *out = d + i * destinationStep;
    for (int c = 0; c < Bytes; ++c) {
      out[c] = static_cast<uint8_t>((sum[c] * factor + 0x8000) >> 16);
      sum[c] += sample(int64_t{i} + r + 1)[c] - sample(int64_t{i} - r)[c];
    }
  }
}

using LineFunction = void (*)(const uint8_t *s, int64_t sourceStep, uint8_t *d, int64_t destinationStep,
                              int32_t count, int32_t r);

constexpr LineFunction kBlur[5] = {nullptr, BlurLine<1>, nullptr, BlurLine<3>, BlurLine<4>};

// blur(destination, x, y, source, source rect, radius): along rows for a
// positive radius, along columns for a negative one.
uint32_t Blur(BuiltinArgs args) {
  const Plane *dst = FindDrawable(args.integer(0)), *src = FindDrawable(args.integer(3));
  PlaneRect to, from;
  if (dst == nullptr || src == nullptr || dst->bitCount != src->bitCount ||
      !PlaceCopy(*dst, args.integer(1), args.integer(2), *src, args.word(4), &to, &from))
    return 0;
  const int64_t radius = args.integer(5);
  const LineFunction blur = kBlur[dst->BytesPerPixel()];
  if (radius != 0 && blur == nullptr) return 1;
  const SourceRows source(*src, from, *dst);
  if (radius == 0) {
    CopyRows(*dst, to, source);
    return 1;
  }
  const int32_t r = static_cast<int32_t>(std::min<int64_t>(std::abs(radius), 127));
  const int32_t width = to.right - to.left, height = to.bottom - to.top, bytes = dst->BytesPerPixel();
  const int64_t down = -int64_t{dst->pitch};
  if (radius > 0) {
    ForEachRow(height, width, [&](int32_t y) {
      blur(source.Row(y), bytes, PixelAt(*dst, to.left, to.top + y), bytes, width, r);
    });
  } else {
    ForEachRow(width, height, [&](int32_t x) {
      blur(source.Row(0) + int64_t{x} * bytes, source.step, PixelAt(*dst, to.left + x, to.top), down, height, r);
    });
  }
  return 1;
}

// fire: each pixel, one level dimmer, moves up a row and randomly one column
// left or right; the last row is never written and feeds the rest.
template <int Bytes>
void Decay(const uint8_t *s, uint8_t *d) {
  if constexpr (Bytes == 1) {
    d[0] = static_cast<uint8_t>(std::max(s[0] - 2, 0));
  } else if constexpr (Bytes == 2) {
    int32_t c[4];
    LoadChannels<2>(s, c);
    for (int i = 0; i < 3; ++i) c[i] = std::max(c[i] - 1, 0);
    StoreChannels<2>(d, c, 3);
    d[1] |= s[1] & 0x80;
  } else {
    for (int i = 0; i < Bytes; ++i) d[i] = kClamp[s[i] - 1];
  }
}

using DecayFunction = void (*)(const uint8_t *s, uint8_t *d);

constexpr DecayFunction kDecay[5] = {nullptr, Decay<1>, Decay<2>, Decay<3>, Decay<4>};

uint32_t Fire(BuiltinArgs args) {
  const Plane *plane = FindDrawable(args.integer(0));
  PlaneRect area;
  if (plane == nullptr || !ReadArea(*plane, args.word(1), &area) || area.bottom - area.top < 2) return 0;
  const DecayFunction decay = kDecay[plane->BytesPerPixel()];
  for (int32_t y = area.top + 1; y < area.bottom; ++y)
    for (int32_t x = area.left; x < area.right; ++x) {
      const int32_t to = x + SmallRandom() % 3 - 1;
      decay(PixelAt(*plane, x, y), PixelAt(*plane, to < area.left || to >= area.right ? x : to, y - 1));
    }
  return 1;
}

const BuiltinBinding kToneFilterBuiltins[] = {
    {BI_noise, Noise},     {BI_slice, Slice},       {BI_gradation, Gradation}, {BI_mosaic, Mosaic},
    {BI_monotone, Monotone}, {BI_blur, Blur},       {BI_fire, Fire},
};

}  // namespace

void BindToneFilterBuiltins() { BindBuiltins(kToneFilterBuiltins); }
