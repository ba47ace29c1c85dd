// The sound effects measured against their definitions (echo repeats,
// gargle modulation, equaliser gain and bandwidth, compressor reduction and
// timing, distortion harmonics and gain, chorus and flanger delay swings,
// reverb decay), the ranges of every parameter field, the chain's order and
// continuity, and blocks and silences that must not derail it.
#include "audio/sound_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int32_t kRate = 48000;

using Frames = std::vector<float>;  // interleaved stereo
using Values = std::vector<float>;  // a block's fields in order

// The standard effects' fields as documented: range, default, int or float.
struct FieldRange {
  float min, max, standard;
  bool integer;
};
constexpr bool kInt = true, kFloat = false;
// clang-format off
const std::vector<FieldRange> kRanges[kEffectKinds] = {
    {{0, 100, 50, kFloat}, {0, 100, 10, kFloat}, {-99, 99, 25, kFloat}, {0, 10, 1.1f, kFloat}, {0, 1, 1, kInt},
     {0, 20, 16, kFloat}, {0, 4, 3, kInt}},
    {{-60, 60, 0, kFloat}, {0.01f, 500, 10, kFloat}, {50, 3000, 200, kFloat}, {-60, 0, -20, kFloat},
     {1, 100, 3, kFloat}, {0, 4, 4, kFloat}},
    {{-60, 0, -18, kFloat}, {0, 100, 15, kFloat}, {100, 8000, 2400, kFloat}, {100, 8000, 2400, kFloat},
     {100, 8000, 8000, kFloat}},
    {{0, 100, 50, kFloat}, {0, 100, 50, kFloat}, {1, 2000, 500, kFloat}, {1, 2000, 500, kFloat}, {0, 1, 0, kInt}},
    {{0, 100, 50, kFloat}, {0, 100, 100, kFloat}, {-99, 99, -50, kFloat}, {0, 10, 0.25f, kFloat}, {0, 1, 1, kInt},
     {0, 4, 2, kFloat}, {0, 4, 2, kInt}},
    {{1, 1000, 20, kInt}, {0, 1, 0, kInt}},
    {{80, 16000, 8000, kFloat}, {1, 36, 12, kFloat}, {-15, 15, 0, kFloat}},
    {{-96, 0, 0, kFloat}, {-96, 0, 0, kFloat}, {0.001f, 3000, 1000, kFloat}, {0.001f, 0.999f, 0.001f, kFloat}},
};
// clang-format on

void Put(uint8_t *block, size_t field, float value, bool integer) {
  if (integer) {
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(block + 4 * field, &v, 4);
  } else {
    std::memcpy(block + 4 * field, &value, 4);
  }
}

void Fill(EffectBlocks *blocks, int kind, const Values &values) {
  for (size_t i = 0; i < values.size(); i++) Put(blocks->bytes[kind], i, values[i], kRanges[kind][i].integer);
}

Values Defaults(int kind) {
  Values v;
  for (const FieldRange &s : kRanges[kind]) v.push_back(s.standard);
  return v;
}

EffectBlocks AllDefaults() {
  EffectBlocks b{};
  for (int kind = 0; kind < kEffectKinds; kind++) Fill(&b, kind, Defaults(kind));
  return b;
}

// Builds a new chain for each call, so no filter state carries from one call to the next, and
// feeds the frames to it in place, chunk frames at a time. The last call is shorter: 25000 frames
// in chunks of 512 are 48 calls of 512 and one of 424. The frames are taken by value, so the
// caller's copy is left as it was.
Frames Chain(uint32_t bits, const EffectBlocks &blocks, Frames frames, int32_t chunk = 512, int32_t rate = kRate) {
  std::unique_ptr<EffectChain> chain = EffectChain::Make(bits, blocks, rate);
  const int32_t total = static_cast<int32_t>(frames.size() / 2);
  // std::min keeps the last call inside the buffer.
  for (int32_t at = 0; at < total; at += chunk) chain->Process(frames.data() + 2 * at, std::min(chunk, total - at));
  return frames;
}

// Only this kind's bit is set, and every other block stays all zeros.
Frames RunOne(int kind, const Values &values, Frames frames) {
  EffectBlocks blocks{};
  Fill(&blocks, kind, values);
  return Chain(1u << kind, blocks, std::move(frames));
}

// Rounds to the nearest frame at kRate: 100 ms is 4800 frames and 2.5 ms is 120.
int32_t Ms(double ms) { return static_cast<int32_t>(std::lround(ms * kRate / 1000)); }

// Interleaved stereo, so each frame holds two floats.
Frames Silence(int32_t frames) { return Frames(2 * static_cast<size_t>(frames), 0.0f); }

Frames Sine(double hz, double amplitude, int32_t frames) {
  Frames f = Silence(frames);
  // Both sides get the same value, so each test can check either side or compare the two.
  for (int32_t i = 0; i < frames; i++)
    f[2 * i] = f[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate));
  return f;
}

// Seeded, so calls with the same seed give the same input, which the tests that compare whole
// outputs for equality depend on.
Frames Noise(int32_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> level(-1, 1);
  Frames f = Silence(frames);
  for (float &x : f) x = level(random);
  return f;
}

// The amplitude of one side's component at hz over [from, from + count),
// which should span whole periods.
double Amplitude(const Frames &f, int side, double hz, int32_t from, int32_t count) {
  // Correlates one side with a cosine and a sine at hz. Over whole periods a sine of amplitude A
  // sums to A·count/2 in one of them, so 2/count gives A back: 0.25 over 24000 frames gives 3000,
  // then 0.25.
  double c = 0, s = 0;
  for (int32_t i = from; i < from + count; i++) {
    const double w = 2 * std::numbers::pi * hz * i / kRate;
    c += f[2 * i + side] * std::cos(w);
    s += f[2 * i + side] * std::sin(w);
  }
  return 2 * std::hypot(c, s) / count;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// The reverb time of an impulse response (both sides, from frame `from`):
// the backward-integrated energy's slope between -5 dB and `lowestDb`, fitted
// by least squares and carried to -60 dB.
double DecaySeconds(const Frames &f, int32_t from, double lowestDb = -35) {
  // tail[i] is the energy of both sides from frame from + i to the end, and tail[n] is 0.
  const size_t n = f.size() / 2 - from;
  std::vector<double> tail(n + 1, 0);
  // Counts i down from n - 1 to 0 without wrapping the unsigned index.
  for (size_t i = n; i-- > 0;) {
    const double l = f[2 * (from + i)], r = f[2 * (from + i) + 1];
    tail[i] = tail[i + 1] + l * l + r * r;
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
  for (size_t i = 0; i < n; i++) {
    // Dividing by tail[0] starts the curve at 0 dB and lets it fall from there.
    const double db = 10 * std::log10(tail[i] / tail[0]);
    // Skips the onset above -5 dB and the floor below lowestDb.
    if (db > -5 || db < lowestDb) continue;
    const double t = static_cast<double>(i) / kRate;
    sx += t, sy += db, sxx += t * t, sxy += t * db, count++;
  }
  // The least-squares slope is in dB per second, and -60 over it is the time to fall 60 dB. A
  // slope of -120 dB/s gives 0.5 s.
  return -60 / ((count * sxy - sx * sy) / (count * sxx - sx * sx));
}

TEST(SoundEffectsTest, ParameterRanges) {
  // A kind outside 0 to kEffectKinds - 1 is refused, whatever its bytes.
  EXPECT_FALSE(EffectParametersValid(-1, AllDefaults().bytes[0]));
  EXPECT_FALSE(EffectParametersValid(kEffectKinds, AllDefaults().bytes[0]));
  constexpr float kInf = std::numeric_limits<float>::infinity(), kNan = std::numeric_limits<float>::quiet_NaN();
  for (int kind = 0; kind < kEffectKinds; kind++) {
    EXPECT_TRUE(EffectParametersValid(kind, AllDefaults().bytes[kind])) << kind;
    for (size_t field = 0; field < kRanges[kind].size(); field++) {
      const FieldRange &s = kRanges[kind][field];
      struct Case {
        float value;
        bool valid;
      };
      // Both bounds are inclusive.
      std::vector<Case> cases = {{s.min, true}, {s.max, true}};
      if (s.integer) {
        // Integer fields are tested one step past each bound and far outside it.
        cases.insert(cases.end(), {{s.min - 1, false}, {s.max + 1, false}, {-1e9f, false}, {2e9f, false}});
      } else {
        // Float fields are tested at the nearest float past each bound, plus NaN and both
        // infinities.
        cases.insert(cases.end(), {{std::nextafter(s.min, -kInf), false},
                                   {std::nextafter(s.max, kInf), false},
                                   {kNan, false},
                                   {kInf, false},
                                   {-kInf, false}});
      }
      for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " field " << field << " value " << c.value);
        // Each case changes one field and leaves the rest at their defaults, so a refusal can be
        // blamed only on that field.
        EffectBlocks blocks = AllDefaults();
        Put(blocks.bytes[kind], field, c.value, s.integer);
        EXPECT_EQ(EffectParametersValid(kind, blocks.bytes[kind]), c.valid);
      }
    }
  }
}

TEST(SoundEffectsTest, OutOfRangeBlockPlaysTheDefaults) {
  // Noise plus a tone gives every effect something to change.
  Frames in = Noise(kRate / 2, 1);
  const Frames tone = Sine(440, 0.5, kRate / 2);
  for (size_t i = 0; i < in.size(); i++) in[i] = in[i] * 0.3f + tone[i];
  for (int kind = 0; kind < kEffectKinds; kind++) {
    SCOPED_TRACE(kind);
    const std::vector<FieldRange> &ranges = kRanges[kind];
    Values bad = Defaults(kind), other;
    // One field one step above its maximum makes the whole block invalid, and the output must then
    // equal the run with the defaults.
    bad.back() = ranges.back().max + 1;
    for (const FieldRange &f : ranges) {
      // Takes the middle of each range, truncated for integers, or the minimum where the middle is
      // the default: gargle's rate becomes 500 instead of 20.
      const float middle = f.integer ? std::trunc((f.min + f.max) / 2) : (f.min + f.max) / 2;
      other.push_back(middle != f.standard ? middle : f.min);
    }
    const Frames defaults = RunOne(kind, Defaults(kind), in);
    EXPECT_EQ(RunOne(kind, bad, in), defaults);
    // The block's values must reach the sound; the defaults alone would not pass.
    EXPECT_NE(RunOne(kind, other, in), defaults);
  }
}

TEST(SoundEffectsTest, EchoRepeatsAtTheDelayAndFeedback) {
  struct Tap {
    int side;
    int32_t frame;
    float value;
  };
  struct Case {
    const char *name;
    Values block;  // wet/dry, feedback, left ms, right ms, pan delay
    std::vector<Tap> taps;
  } const cases[] = {
      {"half feedback",
       {50, 50, 100, 150, 0},
       {{0, 0, 0.5f},
        {0, 4800, 0.5f},
        {0, 9600, 0.25f},
        {0, 14400, 0.125f},
        {0, 19200, 0.0625f},
        {0, 24000, 0.03125f}}},
      {"quarter feedback, all wet",
       {100, 25, 100, 150, 0},
       {{0, 4800, 1}, {0, 9600, 0.25f}, {0, 14400, 0.0625f}, {0, 19200, 0.015625f}, {0, 24000, 0.00390625f}}},
      {"pan delay",
       {50, 50, 100, 150, 1},
       {{0, 0, 0.5f}, {0, 4800, 0.5f}, {1, 12000, 0.25f}, {0, 16800, 0.125f}, {1, 24000, 0.0625f}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // 100 ms is 4800 frames, and feedback 50 halves each repeat. With pan delay the echo crosses
    // sides: after the left echo at 4800 comes the right one 150 ms (7200 frames) later at 12000,
    // then the left again at 16800.
    Frames in = Silence(25000);
    // An impulse on the left side of frame 0 only.
    in[0] = 1;  // left only
    Frames expected = Silence(25000);
    // Every sample not named by a tap must be zero.
    for (const Tap &t : c.taps) expected[2 * t.frame + t.side] = t.value;
    const Frames out = RunOne(kEcho, c.block, in);
    for (size_t i = 0; i < out.size(); i++)
      ASSERT_NEAR(out[i], expected[i], 1e-6) << "frame " << i / 2 << " side " << i % 2;
  }
}

TEST(SoundEffectsTest, GargleModulatesAtItsRate) {
  struct Case {
    int32_t rate, shape;
  } const cases[] = {{20, 0}, {20, 1}, {150, 0}, {1000, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, shape " << c.shape);
    // One modulation period in frames, such as 320 at 150 Hz. The signal lasts four periods of the
    // slowest rate, 20 Hz, which is 9600 frames.
    const int32_t period = kRate / c.rate, frames = 4 * kRate / 20;
    Frames dc = Silence(frames);
    // A constant input leaves only the modulation in the output.
    std::fill(dc.begin(), dc.end(), 0.8f);
    const Frames level = RunOne(kGargle, {static_cast<float>(c.rate), static_cast<float>(c.shape)}, dc);
    float low = 1, high = 0, halfShift = 0;
    double sum = 0;
    for (int32_t i = 0; i + period < frames; i++) {
      const float x = level[2 * i];
      ASSERT_EQ(x, level[2 * i + 1]);
      // The output must repeat exactly after one period.
      ASSERT_NEAR(level[2 * (i + period)], x, 1e-6) << i;
      if (c.shape == 1) {
        // Shape 1 only switches the signal fully on or off.
        ASSERT_TRUE(x == 0 || x == 0.8f) << x;
      }
      low = std::min(low, x), high = std::max(high, x), sum += x;
      // Halfway through a period the level differs by almost the full 0.8 somewhere, so the true
      // period is not half as long.
      halfShift = std::max(halfShift, std::abs(level[2 * (i + period / 2)] - x));
    }
    EXPECT_NEAR(low, 0, 0.02);
    EXPECT_NEAR(high, 0.8, 0.02);
    // The mean is half the input, 0.4.
    EXPECT_NEAR(sum / (frames - period), 0.4, 0.02);
    EXPECT_GT(halfShift, 0.7f);  // not periodic at half the period
  }
}

TEST(SoundEffectsTest, EqualiserGainAtTheCentreAndBandEdges) {
  struct Case {
    float centre, semitones, gain;
    bool edges;  // probe the band edges too (towards Nyquist the digital band narrows)
  } const cases[] = {
      {1000, 12, 12, true},   {8000, 12, -15, false}, {80, 1, 15, true},  {200, 36, 6, true},
      {16000, 36, -9, false}, {8000, 12, 0, true},    {440, 6, -6, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre << " Hz, " << c.semitones << " semitones, " << c.gain << " dB");
    std::vector<std::pair<double, double>> probes = {{c.centre, c.gain}};
    if (c.edges) {
      // A bandwidth of s semitones spans half of it on each side of the centre, so each edge lies
      // 2^(s/24) away. With 12 semitones around 1000 Hz the probes are near 1414 and 707 Hz, each
      // expecting half the gain in dB.
      const double ratio = std::exp2(c.semitones / 24);
      probes.push_back({c.centre * ratio, c.gain / 2});
      probes.push_back({c.centre / ratio, c.gain / 2});
    }
    for (auto [hz, db] : probes) {
      // 1.5 s of tone. The level is measured over the last half second, after the filter has
      // settled.
      const Frames out = RunOne(kParamEq, {c.centre, c.semitones, c.gain}, Sine(hz, 0.25, 3 * kRate / 2));
      for (int side = 0; side < 2; side++)
        EXPECT_NEAR(Db(Amplitude(out, side, hz, kRate, kRate / 2) / 0.25), db, 0.5) << hz;
    }
  }
}

TEST(SoundEffectsTest, CompressorReducesAboveTheThresholdByTheRatio) {
  struct Case {
    float threshold, ratio, gain, inDb, outDb;
  } const cases[] = {
      {-20, 4, 0, -6, -16.5f},    {-30, 10, 6, 0, -21},  {-10, 1, -6, -3, -9},
      {-40, 100, 0, -10, -39.7f}, {-20, 4, 0, -30, -30}, {-20, 3, 12, -30, -18},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " in " << c.inDb);
    // Fields in order: gain, attack 10, release 200, threshold, ratio, predelay 4. The first case
    // is 14 dB over, which is 3.5 dB after a ratio of 4, giving -16.5. The second is 30 over,
    // which is 3 after a ratio of 10, giving -27, plus 6 dB gain for -21.
    const Frames out = RunOne(kCompressor, {c.gain, 10, 200, c.threshold, c.ratio, 4},
                              Sine(1000, std::pow(10.0, c.inDb / 20), 3 * kRate / 2));
    // The output is measured in dB of full scale over the last half second.
    for (int side = 0; side < 2; side++) EXPECT_NEAR(Db(Amplitude(out, side, 1000, kRate, kRate / 2)), c.outDb, 0.5);
  }
}

TEST(SoundEffectsTest, CompressorFollowsAttackAndRelease) {
  // -40 dB for 0.5 s, 0 dB for 1 s, -40 dB again; threshold -20 dB, ratio
  // 100: compressed, the loud part sits at -19.8 dB.
  Frames in = Sine(1000, 0.01, 5 * kRate / 2);
  // The middle second is multiplied by 100, giving amplitude 1, which is 0 dB.
  for (int32_t i = kRate / 2; i < 3 * kRate / 2; i++) in[2 * i] *= 100, in[2 * i + 1] *= 100;
  struct Case {
    float attack, release;
    double riseLow, riseHigh;  // 20 ms after the rise
    double fallLow, fallHigh;  // 500 ms after the fall
  } const cases[] = {
      {1, 50, -21, -18.5, -41, -39},
      {200, 3000, -8, 1, -80, -50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "attack " << c.attack << " release " << c.release);
    const Frames out = RunOne(kCompressor, {0, c.attack, c.release, -20, 100, 0}, in);
    // A 5 ms window, 20 ms after the rise.
    const double rise = Db(Amplitude(out, 0, 1000, kRate / 2 + Ms(20), Ms(5)));
    // A 10 ms window, 500 ms after the fall. With the 3000 ms release the gain is still reduced,
    // so the -40 dB input comes out below -50.
    const double fall = Db(Amplitude(out, 0, 1000, 3 * kRate / 2 + Ms(500), Ms(10)));
    EXPECT_GE(rise, c.riseLow);
    EXPECT_LE(rise, c.riseHigh);
    EXPECT_GE(fall, c.fallLow);
    EXPECT_LE(fall, c.fallHigh);
  }
}

TEST(SoundEffectsTest, CompressorPredelayDelaysTheSound) {
  for (float predelay : {0.0f, 2.5f, 4.0f}) {
    SCOPED_TRACE(predelay);
    Frames in = Silence(1000);
    // 0.01 is -40 dB, under the -20 dB threshold, so only the predelay shows.
    in[200] = in[201] = 0.01f;  // below the threshold: unchanged
    Frames expected = Silence(1000);
    // The impulse moves by Ms(predelay) frames: 2.5 ms moves left index 200, frame 100, to frame
    // 220.
    expected[200 + 2 * Ms(predelay)] = expected[201 + 2 * Ms(predelay)] = 0.01f;
    const Frames out = RunOne(kCompressor, {0, 10, 200, -20, 3, predelay}, in);
    for (size_t i = 0; i < out.size(); i++) ASSERT_NEAR(out[i], expected[i], 1e-7) << i;
  }
}

TEST(SoundEffectsTest, DistortionAddsHarmonicsWithTheEdge) {
  double last = -1000;
  for (float edge : {0.0f, 15.0f, 50.0f, 100.0f}) {
    SCOPED_TRACE(edge);
    const Frames out = RunOne(kDistortion, {0, edge, 3000, 8000, 8000}, Sine(1000, 0.5, kRate));
    double harmonics = 0;
    // The summed power of harmonics 2 to 9 over the second half second. The difference from the
    // fundamental in dB must grow by more than 3 dB with each step of edge.
    for (int h = 2; h <= 9; h++) harmonics += std::pow(Amplitude(out, 0, 1000.0 * h, kRate / 2, kRate / 2), 2);
    const double distortion = 10 * std::log10(harmonics) - Db(Amplitude(out, 0, 1000, kRate / 2, kRate / 2));
    if (edge == 0) {
      EXPECT_LT(distortion, -80);
    }
    EXPECT_GT(distortion, last + 3);
    last = distortion;
  }
  EXPECT_GT(last, -15);
}

TEST(SoundEffectsTest, DistortionGain) {
  for (float gain : {0.0f, -6.0f, -18.0f, -60.0f}) {
    SCOPED_TRACE(gain);
    // Edge 0 is linear; the band-pass peaks at 1 kHz with gain 1.
    const Frames out = RunOne(kDistortion, {gain, 0, 1000, 1000, 8000}, Sine(1000, 0.5, kRate));
    for (int side = 0; side < 2; side++)
      EXPECT_NEAR(Db(Amplitude(out, side, 1000, kRate / 2, kRate / 2) / 0.5), gain, 0.5);
  }
}

// Chorus and flanger, all wet without feedback, hear an impulse every 25 ms;
// each impulse's copy comes back at the delay of that moment.
TEST(SoundEffectsTest, ChorusAndFlangerSwingTheDelay) {
  // 1200 frames is 25 ms, and 200 impulses last 5 s. At 0.5 Hz one LFO cycle is 2 s, which is 80
  // impulses.
  constexpr int32_t kSpacing = 1200, kImpulses = 200, kPerCycle = 80;  // LFO at 0.5 Hz
  struct Case {
    int kind;
    float depth, waveform, delay;
    int32_t phase;
  } const cases[] = {
      {kChorus, 50, 0, 8, 2},  {kChorus, 100, 1, 6, 3},  {kChorus, 25, 1, 10, 0},
      {kFlanger, 50, 1, 4, 4}, {kFlanger, 100, 0, 2, 1}, {kFlanger, 80, 0, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " depth " << c.depth << " delay " << c.delay << " phase "
                                    << c.phase);
    Frames in = Silence(kSpacing * kImpulses);
    for (int32_t k = 0; k < kImpulses; k++) in[2 * k * kSpacing] = in[2 * k * kSpacing + 1] = 1;
    // All wet, feedback 0 and LFO frequency 0.5, so each window holds only the delayed copy of its
    // impulse.
    const Frames out = RunOne(c.kind, {100, c.depth, 0, 0.5f, c.waveform, c.delay, static_cast<float>(c.phase)}, in);
    // Where each copy lies, by the centroid of its samples.
    std::vector<double> delays[2];
    for (int side = 0; side < 2; side++)
      for (int32_t k = 0; k < kImpulses; k++) {
        double sum = 0, moment = 0;
        for (int32_t i = 0; i < kSpacing; i++) {
          const double y = std::abs(out[2 * (k * kSpacing + i) + side]);
          sum += y, moment += y * i;
        }
        // The centroid of each 25 ms window is the copy's delay in frames.
        delays[side].push_back(moment / sum);
      }
    // Chorus at 8 ms with depth 50 gives a centre of 384 frames, a swing of 192, and delays from
    // 192 to 576.
    const double centre = c.delay * kRate / 1000, swing = centre * c.depth / 100;
    const auto [low, high] = std::minmax_element(delays[0].begin(), delays[0].end());
    // Between impulses the LFO moves the delay by a twentieth of the swing.
    EXPECT_NEAR(*low, std::max(1.0, centre - swing), 2 + swing / 20);
    EXPECT_NEAR(*high, centre + swing, 2 + swing / 20);
    // The right side runs a quarter cycle ahead for each step of the phase.
    const int32_t shift = (c.phase - 2) * kPerCycle / 4;
    for (int32_t k = 0; k < kPerCycle; k++) {
      // The delays repeat after one LFO cycle.
      EXPECT_NEAR(delays[0][k + kPerCycle], delays[0][k], 1) << k;
      EXPECT_NEAR(delays[1][k], delays[0][k + shift + kPerCycle], 1) << k;
    }
  }
}

TEST(SoundEffectsTest, ChorusAndFlangerFeedBackTheDelayedCopy) {
  struct Case {
    int kind;
    float feedback, delay;
  } const cases[] = {{kChorus, -50, 10}, {kChorus, 99, 20}, {kFlanger, 75, 3}, {kFlanger, -99, 0.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " feedback " << c.feedback);
    // The copies come every d frames: 480 for 10 ms, 24 for the flanger's 0.5 ms.
    const int32_t d = Ms(c.delay);
    Frames in = Silence(4 * d + 1);
    in[0] = 1;
    // Depth 0 holds the delay fixed. The impulse is on the left only, so the right side must stay
    // silent.
    const Frames out = RunOne(c.kind, {100, 0, c.feedback, 1, 1, c.delay, 2}, in);
    const float f = c.feedback / 100;
    for (int32_t i = 0; i <= 4 * d; i++) {
      // The nth copy is f^(n-1). For feedback -50 that is 1 at d, -0.5 at 2d and 0.25 at 3d.
      const float expected = i > 0 && i % d == 0 ? std::pow(f, static_cast<float>(i / d - 1)) : 0;
      ASSERT_NEAR(out[2 * i], expected, 1e-5) << i;
      ASSERT_EQ(out[2 * i + 1], 0) << i;
    }
  }
}

TEST(SoundEffectsTest, ReverbDecaysInTheReverbTime) {
  for (float ms : {150.0f, 500.0f, 1000.0f, 3000.0f}) {
    SCOPED_TRACE(ms);
    // 1.5 reverb times plus 300 ms: for 1000 ms that is 1800 ms, or 86400 frames.
    Frames in = Silence(Ms(ms * 1.5 + 300));
    in[0] = in[1] = 1;
    // Input gain 0, mix 0 and high ratio 0.999. The fit starts at frame 1 and leaves out the
    // impulse itself at frame 0.
    const Frames out = RunOne(kReverb, {0, 0, ms, 0.999f}, in);
    EXPECT_NEAR(DecaySeconds(out, 1) * 1000, ms, ms * 0.1);
  }
}

// The highs decay in the reverb time times the ratio: the response's fourth
// difference (a steep high-pass) shows them.
TEST(SoundEffectsTest, ReverbHighsDecayByTheRatio) {
  for (float ratio : {0.999f, 0.5f, 0.2f}) {
    SCOPED_TRACE(ratio);
    Frames in = Silence(Ms(1500));
    in[0] = in[1] = 1;
    Frames out = RunOne(kReverb, {0, 0, 1000, ratio}, in);
    for (int pass = 0; pass < 4; pass++)
      for (size_t i = out.size() - 1; i >= 2; i--) out[i] -= out[i - 2];
    // A 1000 ms reverb time times the ratio gives an expected time equal to the ratio in seconds.
    // The first 8 frames carry the onset of the differences and are left out.
    EXPECT_NEAR(DecaySeconds(out, 8, -25), ratio, ratio * 0.25);
  }
}

TEST(SoundEffectsTest, ReverbInputGainAndMix) {
  const Frames in = Noise(kRate / 4, 2);
  const Frames full = RunOne(kReverb, {0, 0, 500, 0.5f}, in);
  const Frames quiet = RunOne(kReverb, {-12, 0, 500, 0.5f}, in);
  const Frames dry = RunOne(kReverb, {-6, -96, 500, 0.5f}, in);
  // -12 dB is about 0.251 and -6 dB about 0.501.
  const double quieter = std::pow(10.0, -12 / 20.0), half = std::pow(10.0, -6 / 20.0);
  double wet = 0;
  for (size_t i = 0; i < in.size(); i++) {
    // Lowering the input gain by 12 dB scales the whole output by the same factor.
    ASSERT_NEAR(quiet[i], full[i] * quieter, 1e-4) << i;
    // With mix -96 the output is only the input, scaled by the -6 dB input gain.
    ASSERT_NEAR(dry[i], in[i] * half, 1e-4) << i;
    wet += std::pow(full[i] - in[i], 2);
  }
  EXPECT_GT(wet / static_cast<double>(in.size()), 0.01);  // mix 0 dB: plainly audible
}

TEST(SoundEffectsTest, EffectsRunInBitOrder) {
  // Echo (0x08) runs before gargle (0x20).
  const Frames in = Noise(kRate, 3);
  const EffectBlocks blocks = AllDefaults();
  // Both bits together must match gargle run after echo, and differ from the reverse order.
  const Frames both = Chain((1u << kEcho) | (1u << kGargle), blocks, in);
  EXPECT_EQ(both, Chain(1u << kGargle, blocks, Chain(1u << kEcho, blocks, in)));
  EXPECT_NE(both, Chain(1u << kEcho, blocks, Chain(1u << kGargle, blocks, in)));
}

TEST(SoundEffectsTest, ChunksContinueOneSignal) {
  const Frames in = Noise(kRate / 2, 4);
  // One chunk of kRate frames holds all 24000 frames in a single call.
  const Frames whole = Chain(0xFF, AllDefaults(), in, kRate);
  EXPECT_NE(whole, in);
  // State carried between calls must give the same output bit for bit with any chunk size, down to
  // one frame.
  for (int32_t chunk : {1, 37, 480}) EXPECT_EQ(Chain(0xFF, AllDefaults(), in, chunk), whole) << chunk;
}

TEST(SoundEffectsTest, NoBitsChangeNothing) {
  const Frames in = Noise(1000, 5);
  EXPECT_EQ(Chain(0, AllDefaults(), in), in);
  // Bits above the low eight select nothing here.
  EXPECT_EQ(Chain(0xFFFFFF00u, AllDefaults(), in), in);
}

// A burst, then silence: the tails die away to exact zeros without passing
// through subnormal values, which would slow every effect down.
TEST(SoundEffectsTest, TailsEndInZerosNotSubnormals) {
  EffectBlocks blocks = AllDefaults();
  // A short echo and a 50 ms reverb, so the tails fade well within 3 s.
  Fill(&blocks, kEcho, {50, 50, 1, 1, 0});
  Fill(&blocks, kParamEq, {1000, 12, 6});
  Fill(&blocks, kReverb, {0, 0, 50, 0.5f});
  Frames in = Silence(3 * kRate);
  const Frames burst = Noise(kRate / 10, 6);
  std::copy(burst.begin(), burst.end(), in.begin());
  const Frames out = Chain(0xFF, blocks, in);
  for (size_t i = 0; i < out.size(); i++) ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << i / 2;
  // The last kRate/5 samples, 0.1 s, must be exactly zero.
  for (size_t i = out.size() - kRate / 5; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i / 2;
}

TEST(SoundEffectsTest, HostileBlocksGiveFiniteOutput) {
  std::mt19937 random(7);
  const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0,
                            -1,
                            1e30f};
  const int32_t kRates[] = {8000, 22050, 44100, 48000, 96000};
  for (int round = 0; round < 150; round++) {
    EffectBlocks blocks;
    for (int kind = 0; kind < kEffectKinds; kind++)
      for (size_t field = 0; field < 7; field++) {
        // Pick 0, or a field past the kind's own, writes random raw bits. Picks 1 to 4 write a
        // special value, the minimum, the maximum or a random value in range.
        const uint32_t pick = random() % 5;
        if (field >= kRanges[kind].size() || pick == 0) {
          const uint32_t bits = random();
          std::memcpy(blocks.bytes[kind] + 4 * field, &bits, 4);
          continue;
        }
        const FieldRange &s = kRanges[kind][field];
        const float value = pick == 1   ? kSpecial[random() % 6]
                            : pick == 2 ? s.min
                            : pick == 3 ? s.max
                                        : s.min + (s.max - s.min) * std::uniform_real_distribution<float>(0, 1)(random);
        // A value int32 cannot hold, such as NaN, infinity or 1e30, is written as float bits even
        // in an integer field.
        Put(blocks.bytes[kind], field, value, s.integer && std::isfinite(value) && std::abs(value) < 1e9f);
      }
    Frames in = Noise(2048, random());
    // Eight full-scale spikes at random samples.
    for (int spike = 0; spike < 8; spike++) in[random() % in.size()] = random() % 2 ? 1.0f : -1.0f;
    const uint32_t bits = random();
    // Random bits pick random effects, and the rate is one of five.
    const Frames out = Chain(bits, blocks, in, 256, kRates[random() % 5]);
    for (size_t i = 0; i < out.size(); i++) ASSERT_TRUE(std::isfinite(out[i])) << "round " << round << " bits " << bits;
  }
}

}  // namespace
