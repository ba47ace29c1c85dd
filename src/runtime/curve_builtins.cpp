// Value noise, three-point curves and key-frame interpolation, all in single
// precision.
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "runtime/lookup_tables.h"
#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"

namespace {

uint32_t Real(float value) { return std::bit_cast<uint32_t>(value); }

float Linear(float a, float b, float t) { return a + (b - a) * t; }

float Bezier(float p0, float p1, float p2, float t) {
  float s = 1 - t;
  return s * s * p0 + 2 * t * s * p1 + t * t * p2;
}

// Neville's scheme for the quadratic through (0, p0), (1, p1), (2, p2) at 2t.
float Neville(float p0, float p1, float p2, float t) {
  float u = 2 * t;
  float a = p1 + (u - 1) * (p1 - p0);
  float b = p2 + (u - 2) * (p2 - p1);
  return b + (u - 2) * (b - a) / 2;
}

// Shared by all script threads; built-ins run one at a time.
struct NoiseSettings {
  int32_t octaves = 4;
  float persistence = 0.5f;
} g_noise;

// One coordinate of a noise sample: its lattice cell and the fraction beyond.
// Only the cell's low bits reach the table index, so it is kept modulo 2^16.
struct NoiseAxis {
  uint32_t cell;
  float fraction;

  explicit NoiseAxis(float coordinate) {
    float magnitude = std::fabs(coordinate);
    float whole = std::trunc(magnitude);
    cell = std::isfinite(whole) ? static_cast<uint32_t>(std::fmod(whole, 65536.0f)) : 0;
    fraction = magnitude - whole;
  }

  // Cosine easing between neighbouring lattice values.
  float Weight() const { return (1 - static_cast<float>(std::cos(std::numbers::pi * fraction))) / 2; }

  // The next octave samples at twice the frequency.
  void Double() {
    cell *= 2;
    fraction *= 2;
    if (fraction >= 1) {
      fraction -= 1;
      cell++;
    }
  }
};

// Trilinear interpolation of the eight table values around the sample.
float LatticeValue(const float *table, const NoiseAxis &x, const NoiseAxis &y, const NoiseAxis &z) {
  uint32_t base = x.cell + 16 * y.cell + 256 * z.cell;
  auto at = [&](uint32_t k) { return table[(base + k) & (kNoiseTableSize - 1)]; };
  float wx = x.Weight(), wy = y.Weight();
  auto plane = [&](uint32_t k) { return Linear(Linear(at(k), at(k + 1), wx), Linear(at(k + 16), at(k + 17), wx), wy); };
  return Linear(plane(0), plane(256), z.Weight());
}

uint32_t PerlinInit(BuiltinArgs args) {
  int32_t octaves = args.integer(0);
  float persistence = args.real(1);
  if (octaves > 0) g_noise.octaves = octaves;
  if (persistence > 0) g_noise.persistence = persistence;
  return 1;
}

uint32_t PerlinNoise(BuiltinArgs args) {
  const float *table = NoiseTable();
  if (table == nullptr) return Real(0);
  NoiseAxis x(args.real(0)), y(args.real(1)), z(args.real(2));
  float amplitude = 0.5f, sum = 0;
  for (int32_t octave = 0; octave < g_noise.octaves; octave++) {
    sum += LatticeValue(table, x, y, z) * amplitude;
    amplitude *= g_noise.persistence;
    x.Double();
    y.Double();
    z.Double();
  }
  return Real(sum);
}

uint32_t BezierBuiltin(BuiltinArgs args) {
  return Real(Bezier(args.real(0), args.real(1), args.real(2), args.real(3)));
}

uint32_t NevilleBuiltin(BuiltinArgs args) {
  return Real(Neville(args.real(0), args.real(1), args.real(2), args.real(3)));
}

uint32_t LinearBuiltin(BuiltinArgs args) { return Real(Linear(args.real(0), args.real(1), args.real(2))); }

// A script array of KeyFrame records: time, value, coefficient, scratch.
class KeyFrames {
 public:
  enum Field { kTime, kValue, kCoefficient, kScratch };

  // False unless all count records lie in script memory.
  bool Open(uint32_t address, int32_t count) {
    if (count < 1 || static_cast<uint32_t>(count) > UINT32_MAX / kKeySize) return false;
    bytes_ = ArenaSpan(address, static_cast<uint32_t>(count) * kKeySize);
    count_ = count;
    return bytes_ != nullptr;
  }

  int32_t count() const { return count_; }

  float Get(int32_t key, Field field) const {
    float value;
    std::memcpy(&value, At(key, field), sizeof value);
    return value;
  }

  void Set(int32_t key, Field field, float value) { std::memcpy(At(key, field), &value, sizeof value); }

  float time(int32_t key) const { return Get(key, kTime); }
  float value(int32_t key) const { return Get(key, kValue); }

 private:
  static constexpr uint32_t kKeySize = 16;

  uint8_t *At(int32_t key, Field field) const { return bytes_ + kKeySize * key + sizeof(float) * field; }

  uint8_t *bytes_ = nullptr;
  int32_t count_ = 0;
};

// The segment [time(i), time(i + 1)) holding t, or -1. A time at or past the
// last key lies in no segment.
int32_t FindSegment(const KeyFrames &keys, float t) {
  int32_t lo = 0, hi = keys.count() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (t < keys.time(mid)) {
      hi = mid - 1;
    } else if (mid + 1 == keys.count() || t >= keys.time(mid + 1)) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

uint32_t KfSetKey(BuiltinArgs args) {
  const float fields[2] = {args.real(1), args.real(2)};
  uint8_t *key = ArenaSpan(args.word(0), sizeof fields);
  if (key == nullptr) return 0;
  std::memcpy(key, fields, sizeof fields);
  return 1;
}

// Newton's divided differences, worked out in the keys' scratch fields.
uint32_t KfCalc(BuiltinArgs args) {
  if (args.word(0) == 0 || args.integer(1) < 1) return 1;
  KeyFrames keys;
  if (!keys.Open(args.word(0), args.integer(1))) return 0;
  for (int32_t k = 0; k < keys.count(); k++) {
    keys.Set(k, KeyFrames::kScratch, keys.value(k));
    for (int32_t j = k - 1; j >= 0; j--) {
      float difference = keys.Get(j + 1, KeyFrames::kScratch) - keys.Get(j, KeyFrames::kScratch);
      keys.Set(j, KeyFrames::kScratch, difference / (keys.time(k) - keys.time(j)));
    }
    keys.Set(k, KeyFrames::kCoefficient, keys.Get(0, KeyFrames::kScratch));
  }
  return 1;
}

uint32_t KfGetIndex(BuiltinArgs args) {
  KeyFrames keys;
  if (!keys.Open(args.word(0), args.integer(1))) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(FindSegment(keys, args.real(2)));
}

// The segment kf_getkey interpolates in: from keys[index] to keys[index + 1].
struct Segment {
  const KeyFrames &keys;
  int32_t index;
  float t;         // the time asked for
  float fraction;  // how far t lies into the segment; 0 on a flat segment
  float from, to;  // the values at its ends
};

// The Newton form of the polynomial through all keys, from kf_calc's coefficients.
float Polynomial(const Segment &s) {
  const KeyFrames &keys = s.keys;
  float r = keys.Get(keys.count() - 1, KeyFrames::kCoefficient);
  for (int32_t j = keys.count() - 2; j >= 0; j--) r = (s.t - keys.time(j)) * r + keys.Get(j, KeyFrames::kCoefficient);
  return r;
}

// Cubic Hermite with Catmull-Rom tangents scaled to the segment; an end with
// no neighbouring key takes the segment's own slope.
float Hermite(const Segment &s) {
  const KeyFrames &keys = s.keys;
  int32_t i = s.index;
  float rise = s.to - s.from;
  float span = keys.time(i + 1) - keys.time(i);
  float endTangent = rise;
  if (i + 2 < keys.count()) endTangent = span / (keys.time(i + 2) - keys.time(i)) * (rise + (keys.value(i + 2) - s.to));
  float startTangent = rise;
  if (i > 0) startTangent = span / (keys.time(i + 1) - keys.time(i - 1)) * (rise + (s.from - keys.value(i - 1)));
  float f = s.fraction, f2 = f * f, f3 = f2 * f;
  float h01 = 3 * f2 - 2 * f3, h10 = f3 - 2 * f2 + f, h11 = f3 - f2;
  return s.from * (1 - h01) + s.to * h01 + h10 * startTangent + h11 * endTangent;
}

using Curve = float (*)(const Segment &s);

// Indexed by kf_getkey's type.
constexpr Curve kCurves[] = {
    [](const Segment &s) { return s.from; },
    [](const Segment &s) { return s.from + s.fraction * (s.to - s.from); },
    [](const Segment &s) { return s.from + s.fraction * s.fraction * (s.to - s.from); },
    [](const Segment &s) { return s.from + std::sqrt(s.fraction) * (s.to - s.from); },
    Polynomial,
    [](const Segment &s) { return Neville(s.from, s.to, s.to, s.fraction); },
    [](const Segment &s) { return Neville(s.from, s.from, s.to, s.fraction); },
    [](const Segment &s) { return Bezier(s.from, s.to, s.to, s.fraction); },
    [](const Segment &s) { return Bezier(s.from, s.from, s.to, s.fraction); },
    Hermite,
};
constexpr int32_t kCurveCount = sizeof kCurves / sizeof kCurves[0];

float KeyValue(const KeyFrames &keys, float t, int32_t type) {
  int32_t last = keys.count() - 1;
  if (t <= keys.time(0)) return keys.value(0);
  if (t >= keys.time(last)) return keys.value(last);
  int32_t i = FindSegment(keys, t);
  if (i < 0 || type < 0 || type >= kCurveCount) return 0;
  float from = keys.value(i), to = keys.value(i + 1);
  float fraction = from == to ? 0 : (t - keys.time(i)) / (keys.time(i + 1) - keys.time(i));
  return kCurves[type](Segment{keys, i, t, fraction, from, to});
}

uint32_t KfGetKey(BuiltinArgs args) {
  KeyFrames keys;
  if (!keys.Open(args.word(0), args.integer(1))) return Real(0);
  return Real(KeyValue(keys, args.real(2), args.integer(3)));
}

const BuiltinBinding kCurveBuiltins[] = {
    {BI_perlin_init, PerlinInit}, {BI_perlin_noise, PerlinNoise}, {BI_bezier, BezierBuiltin},
    {BI_neville, NevilleBuiltin}, {BI_linear, LinearBuiltin},     {BI_kf_setkey, KfSetKey},
    {BI_kf_calc, KfCalc},         {BI_kf_getindex, KfGetIndex},   {BI_kf_getkey, KfGetKey},
};

}  // namespace

void BindCurveBuiltins() { BindBuiltins(kCurveBuiltins); }
