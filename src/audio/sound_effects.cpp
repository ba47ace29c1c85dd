// The eight sound effects as our own DSP. One table holds every parameter
// field (range, default, int or float); each effect is a small class that
// takes its decoded settings and runs stereo frames in place, and the chain
// runs the enabled ones in bit order. All memory is taken when an effect is
// made; processing only reads and writes what was taken.
#include "audio/sound_effects.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

class SoundEffect {
 public:
  virtual ~SoundEffect() = default;
  virtual void Process(float *stereo, int32_t frames) = 0;
};

namespace {

// One 4-byte field of a parameter block.
struct Field {
  float min, max, standard;  // standard: the default
  bool integer;              // an int32 in the block, else a float
};
constexpr int kMaxFields = 7;
constexpr bool kInt = true, kFloat = false;

// The standard effects' ranges and defaults, fields in block order.
// clang-format off
constexpr Field kFields[kEffectKinds][kMaxFields] = {
    // chorus: wet/dry %, depth %, feedback %, frequency Hz, waveform (0 triangle, 1 sine),
    // delay ms, phase (0..4: -180, -90, 0, 90, 180 degrees of the right LFO against the left)
    {{0, 100, 50, kFloat}, {0, 100, 10, kFloat}, {-99, 99, 25, kFloat}, {0, 10, 1.1f, kFloat}, {0, 1, 1, kInt},
     {0, 20, 16, kFloat}, {0, 4, 3, kInt}},
    // compressor: gain dB, attack ms, release ms, threshold dB, ratio, predelay ms
    {{-60, 60, 0, kFloat}, {0.01f, 500, 10, kFloat}, {50, 3000, 200, kFloat}, {-60, 0, -20, kFloat},
     {1, 100, 3, kFloat}, {0, 4, 4, kFloat}},
    // distortion: gain dB, edge %, post-EQ centre Hz, post-EQ bandwidth Hz, pre-lowpass cutoff Hz
    {{-60, 0, -18, kFloat}, {0, 100, 15, kFloat}, {100, 8000, 2400, kFloat}, {100, 8000, 2400, kFloat},
     {100, 8000, 8000, kFloat}},
    // echo: wet/dry %, feedback %, left delay ms, right delay ms, pan delay (0 or 1)
    {{0, 100, 50, kFloat}, {0, 100, 50, kFloat}, {1, 2000, 500, kFloat}, {1, 2000, 500, kFloat}, {0, 1, 0, kInt}},
    // flanger: as chorus, with a shorter delay
    {{0, 100, 50, kFloat}, {0, 100, 100, kFloat}, {-99, 99, -50, kFloat}, {0, 10, 0.25f, kFloat}, {0, 1, 1, kInt},
     {0, 4, 2, kFloat}, {0, 4, 2, kInt}},
    // gargle: rate Hz, wave shape (0 triangle, 1 square)
    {{1, 1000, 20, kInt}, {0, 1, 0, kInt}},
    // parametric equaliser: centre Hz, bandwidth semitones, gain dB
    {{80, 16000, 8000, kFloat}, {1, 36, 12, kFloat}, {-15, 15, 0, kFloat}},
    // reverb: input gain dB, reverb mix dB, reverb time ms, high-frequency RT ratio
    {{-96, 0, 0, kFloat}, {-96, 0, 0, kFloat}, {0.001f, 3000, 1000, kFloat}, {0.001f, 0.999f, 0.001f, kFloat}},
};
// clang-format on

int FieldCount(int kind) { return static_cast<int>(kEffectBlockBytes[kind] / 4); }

float FieldValue(const uint8_t *block, int index, bool integer) {
  if (integer) {
    int32_t v;
    std::memcpy(&v, block + 4 * index, 4);
    return static_cast<float>(v);
  }
  float v;
  std::memcpy(&v, block + 4 * index, 4);
  return v;
}

using Settings = std::array<float, kMaxFields>;

// A block's values, or the defaults when any field is out of range.
Settings SettingsOf(int kind, const uint8_t *block) {
  const bool valid = EffectParametersValid(kind, block);
  Settings s{};
  for (int i = 0; i < FieldCount(kind); i++) {
    const Field &f = kFields[kind][i];
    s[i] = valid ? FieldValue(block, i, f.integer) : f.standard;
  }
  return s;
}

constexpr double kPi = std::numbers::pi;
constexpr double kDbPerLog2 = 6.020599913279624;  // 20 log10(2)

double DbGain(double db) { return std::pow(10.0, db / 20); }

// Every value a feedback path keeps passes through this: below -400 dB it
// becomes 0, so a dying sound never sinks into subnormal numbers, which are
// slow to compute with.
float Flushed(float v) { return std::abs(v) < 1e-20f ? 0.0f : v; }

// A delay line holding at least the last `longest` + 1 samples pushed.
class Ring {
 public:
  explicit Ring(int32_t longest) : data_(std::bit_ceil(static_cast<uint32_t>(longest) + 2)), mask_(data_.size() - 1) {}
  void Push(float v) {
    data_[at_] = v;
    at_ = (at_ + 1) & mask_;
  }
  // The sample pushed `ago` pushes back; 1 is the latest.
  float Ago(uint32_t ago) const { return data_[(at_ - ago) & mask_]; }
  // Linearly between samples; 1 <= ago <= longest.
  float Ago(float ago) const {
    const uint32_t whole = static_cast<uint32_t>(ago);
    const float a = Ago(whole), b = Ago(whole + 1);
    return a + (ago - static_cast<float>(whole)) * (b - a);
  }

 private:
  std::vector<float> data_;
  uint32_t mask_;
  uint32_t at_ = 0;
};

// A second-order section (transposed direct form II) with a state per side.
struct Biquad {
  float b0, b1, b2, a1, a2;
  float s1[2] = {}, s2[2] = {};
  float Run(float x, int side) {
    const float y = b0 * x + s1[side];
    s1[side] = Flushed(b1 * x - a1 * y + s2[side]);
    s2[side] = Flushed(b2 * x - a2 * y);
    return y;
  }
};

// The designs of the audio EQ cookbook (R. Bristow-Johnson). Frequencies
// are kept below Nyquist, where the designs stay stable at any rate.
double Omega(double hz, double rate) { return 2 * kPi * std::min(hz, 0.45 * rate) / rate; }

Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
          static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
}

Biquad Peaking(double hz, double octaves, double db, double rate) {
  const double w = Omega(hz, rate), a = std::pow(10.0, db / 40);
  const double alpha = std::sin(w) * std::sinh(std::numbers::ln2 / 2 * octaves * w / std::sin(w));
  return Normalised(1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w), 1 - alpha / a);
}

Biquad LowPass(double hz, double q, double rate) {
  const double w = Omega(hz, rate), alpha = std::sin(w) / (2 * q), c = std::cos(w);
  return Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

// Peak gain 1 at the centre.
Biquad BandPass(double hz, double q, double rate) {
  const double w = Omega(hz, rate), alpha = std::sin(w) / (2 * q);
  return Normalised(alpha, 0, -alpha, 1 + alpha, -2 * std::cos(w), 1 - alpha);
}

// Periodic shapes of a phase in cycles, 0 <= phase < 1: both go -1 at 0,
// 1 at 0.5. The sine is sin(pi/2 t) of the triangle t, by its Taylor
// polynomial to t^7 (error below 2e-4), so no sine is called per sample.
float Triangle(double phase) { return static_cast<float>(1 - 4 * std::abs(phase - 0.5)); }
float Sine(double phase) {
  const float t = Triangle(phase), t2 = t * t;
  return t * (1.5707963f + t2 * (-0.6459641f + t2 * (0.0796926f + t2 * -0.0046818f)));
}

// Chorus and flanger: each side reads its delay line at a delay that an LFO
// swings around the centre (depth: the swing as a share of the centre), feeds
// it back, and mixes it with the dry sound. The sides' LFOs differ by the phase.
class ModulatedDelay final : public SoundEffect {
 public:
  ModulatedDelay(const Settings &s, float rate)
      : wet_(s[0] / 100),
        depth_(s[1] / 100),
        feedback_(s[2] / 100),
        step_(s[3] / rate),
        sine_(s[4] != 0),
        centre_(s[5] * rate / 1000),
        lines_{Ring(Longest()), Ring(Longest())} {
    phase_[1] = (s[6] - 2) / 4;
    if (phase_[1] < 0) phase_[1] += 1;
  }
  void Process(float *stereo, int32_t frames) override {
    for (int32_t i = 0; i < frames; i++) {
      for (int side = 0; side < 2; side++) {
        const float lfo = sine_ ? Sine(phase_[side]) : Triangle(phase_[side]);
        // The line is read before this sample goes in: at least one sample late.
        const float delayed = lines_[side].Ago(std::max(1.0f, centre_ * (1 + depth_ * lfo)));
        float &x = stereo[2 * i + side];
        lines_[side].Push(Flushed(x + feedback_ * delayed));
        x += wet_ * (delayed - x);
        phase_[side] += step_;
        if (phase_[side] >= 1) phase_[side] -= 1;
      }
    }
  }

 private:
  int32_t Longest() const { return static_cast<int32_t>(std::ceil(centre_ * 2)); }
  float wet_, depth_, feedback_;
  double step_;
  bool sine_;
  float centre_;  // samples
  double phase_[2] = {};
  Ring lines_[2];
};

// Each side's sound comes back after its delay, fed back at the feedback
// level; with pan delay each repeat crosses to the other side's line.
class Echo final : public SoundEffect {
 public:
  Echo(const Settings &s, float rate)
      : wet_(s[0] / 100),
        feedback_(s[1] / 100),
        delays_{Samples(s[2], rate), Samples(s[3], rate)},
        cross_(s[4] != 0),
        lines_{Ring(static_cast<int32_t>(delays_[0])), Ring(static_cast<int32_t>(delays_[1]))} {}
  void Process(float *stereo, int32_t frames) override {
    for (int32_t i = 0; i < frames; i++) {
      const float delayed[2] = {lines_[0].Ago(delays_[0]), lines_[1].Ago(delays_[1])};
      for (int side = 0; side < 2; side++) {
        float &x = stereo[2 * i + side];
        lines_[side].Push(Flushed(x + feedback_ * delayed[side ^ cross_]));
        x += wet_ * (delayed[side] - x);
      }
    }
  }

 private:
  static uint32_t Samples(float ms, float rate) {
    return std::max(1u, static_cast<uint32_t>(std::lround(ms * rate / 1000)));
  }
  float wet_, feedback_;
  uint32_t delays_[2];
  int cross_;
  Ring lines_[2];
};

// Amplitude modulation between silence and full level, a whole number of
// samples a period.
class Gargle final : public SoundEffect {
 public:
  Gargle(const Settings &s, float rate)
      : period_(std::max(2, static_cast<int32_t>(std::lround(rate / s[0])))), square_(s[1] != 0) {}
  void Process(float *stereo, int32_t frames) override {
    const float half = static_cast<float>(period_) / 2, slope = 1 / half;
    for (int32_t i = 0; i < frames; i++) {
      const float at = static_cast<float>(count_);
      const float level = square_ ? (at < half ? 1.0f : 0.0f) : 1 - std::abs(at - half) * slope;
      stereo[2 * i] *= level;
      stereo[2 * i + 1] *= level;
      if (++count_ == period_) count_ = 0;
    }
  }

 private:
  int32_t period_;
  bool square_;
  int32_t count_ = 0;
};

class ParamEq final : public SoundEffect {
 public:
  ParamEq(const Settings &s, float rate) : filter_(Peaking(s[0], s[1] / 12, s[2], rate)) {}
  void Process(float *stereo, int32_t frames) override {
    for (int32_t i = 0; i < 2 * frames; i++) stereo[i] = filter_.Run(stereo[i], i & 1);
  }

 private:
  Biquad filter_;
};

// A peak follower over both sides sets the gain: above the threshold the
// level grows only by 1/ratio. The follower holds peaks and lets them fall
// with the release, and its output moves towards that with the attack, so a
// steady sound is measured at its peak. The sound itself is delayed by the
// predelay, so the gain can act before a peak arrives. The gain is computed
// every kControlFrames frames and ramped between, which keeps logarithms out
// of the per-frame work.
class Compressor final : public SoundEffect {
 public:
  Compressor(const Settings &s, float rate)
      : makeupLog2_(s[0] / kDbPerLog2),
        attack_(Coefficient(s[1], rate)),
        release_(Coefficient(s[2], rate)),
        thresholdLog2_(s[3] / kDbPerLog2),
        threshold_(static_cast<float>(DbGain(s[3]))),
        slope_(1 - 1 / s[4]),
        delay_(static_cast<uint32_t>(std::lround(s[5] * rate / 1000))),
        gain_(static_cast<float>(std::exp2(makeupLog2_))),
        lines_{Ring(static_cast<int32_t>(delay_)), Ring(static_cast<int32_t>(delay_))} {}
  void Process(float *stereo, int32_t frames) override {
    for (int32_t i = 0; i < frames; i++) {
      float *frame = stereo + 2 * i;
      const float peak = std::max(std::abs(frame[0]), std::abs(frame[1]));
      held_ = Flushed(std::max(peak, peak + release_ * (held_ - peak)));
      envelope_ = Flushed(held_ + attack_ * (envelope_ - held_));
      if (countdown_ == 0) {
        step_ = (TargetGain() - gain_) / kControlFrames;
        countdown_ = kControlFrames;
      }
      countdown_--;
      gain_ += step_;
      for (int side = 0; side < 2; side++) {
        lines_[side].Push(frame[side]);
        frame[side] = lines_[side].Ago(delay_ + 1) * gain_;
      }
    }
  }

 private:
  static constexpr int kControlFrames = 16;
  // The follower's pull per sample for a time constant in milliseconds.
  static float Coefficient(float ms, float rate) { return static_cast<float>(std::exp(-1000.0 / (ms * rate))); }
  float TargetGain() const {
    const double over = envelope_ > threshold_ ? std::log2(envelope_) - thresholdLog2_ : 0;
    return static_cast<float>(std::exp2(makeupLog2_ - slope_ * over));
  }
  double makeupLog2_;
  float attack_, release_;
  double thresholdLog2_;
  float threshold_, slope_;
  uint32_t delay_;
  float held_ = 0, envelope_ = 0, gain_, step_ = 0;
  int countdown_ = 0;
  Ring lines_[2];
};

// Low-pass, a waveshaper whose knee hardens with the edge, a band-pass
// around the post-EQ centre, then the gain. The shaper (1 + k) x / (1 + k|x|)
// is the identity at edge 0 and nears a square wave at edge 100; it is
// bounded for any input.
class Distortion final : public SoundEffect {
 public:
  Distortion(const Settings &s, float rate)
      : gain_(static_cast<float>(DbGain(s[0]))),
        knee_(Knee(s[1] / 100)),
        band_(BandPass(s[2], s[2] / s[3], rate)),
        lowpass_(LowPass(s[4], std::numbers::sqrt2 / 2, rate)) {}
  void Process(float *stereo, int32_t frames) override {
    for (int32_t i = 0; i < 2 * frames; i++) {
      const float x = lowpass_.Run(stereo[i], i & 1);
      const float shaped = (1 + knee_) * x / (1 + knee_ * std::abs(x));
      stereo[i] = gain_ * band_.Run(shaped, i & 1);
    }
  }

 private:
  static float Knee(float edge) {
    const float e = std::min(edge, 0.99f);
    return 2 * e / (1 - e);
  }
  float gain_, knee_;
  Biquad band_, lowpass_;
};

// A feedback delay network: eight delay lines of prime lengths, so their
// echoes never coincide, mixed through an orthogonal (Hadamard) matrix. Each
// line's loss per pass is set for the reverb time: its gain is
// 10^(-3 length / (rate time)), so every path loses 60 dB in the reverb time.
// A first-order shelf in each line, turning over around kShelfHz, lowers that
// gain towards high frequencies: at Nyquist the sound dies in the reverb time
// times the HF ratio. The left input feeds lines 0-3 and the right 4-7; the
// even lines make the left output and the odd ones the right.
class Reverb final : public SoundEffect {
 public:
  Reverb(const Settings &s, float rate)
      : input_(static_cast<float>(DbGain(s[0]))), mix_(static_cast<float>(DbGain(s[1]))) {
    const double time = s[2] / 1000.0, highTime = time * s[3];
    const double k = std::tan(kPi * std::min(kShelfHz, 0.45 * rate) / rate);
    lowB_ = static_cast<float>(k / (1 + k));
    lowA_ = static_cast<float>((k - 1) / (k + 1));
    for (int i = 0; i < kLines; i++) {
      const int32_t length = PrimeFrom(static_cast<int32_t>(std::lround(kLineMs[i] * rate / 1000)));
      const double low = std::pow(10.0, -3.0 * length / (rate * time));
      const double high = std::pow(10.0, -3.0 * length / (rate * highTime));
      lines_[i] = {Ring(length), static_cast<uint32_t>(length), static_cast<float>(high),
                   static_cast<float>(low - high)};
    }
  }
  void Process(float *stereo, int32_t frames) override {
    for (int32_t i = 0; i < frames; i++) {
      float *frame = stereo + 2 * i;
      const float in[2] = {frame[0] * input_, frame[1] * input_};
      float d[kLines];
      for (int j = 0; j < kLines; j++) {
        Line &l = lines_[j];
        const float raw = l.ring.Ago(l.length);
        const float low = Flushed(lowB_ * (raw + l.lastRaw) - lowA_ * l.lastLow);
        l.lastRaw = raw;
        l.lastLow = low;
        d[j] = Flushed(l.high * raw + l.shelf * low);
      }
      const float wet[2] = {d[0] - d[2] + d[4] - d[6], d[1] - d[3] + d[5] - d[7]};
      Hadamard(d);
      for (int j = 0; j < kLines; j++) lines_[j].ring.Push(Flushed(d[j] + in[j / 4]));
      frame[0] = in[0] + mix_ * kTap * wet[0];
      frame[1] = in[1] + mix_ * kTap * wet[1];
    }
  }

 private:
  static constexpr int kLines = 8;
  static constexpr float kLineMs[kLines] = {31.7f, 37.9f, 43.1f, 47.3f, 53.9f, 61.1f, 67.3f, 73.7f};
  static constexpr double kShelfHz = 4000;
  static constexpr float kTap = 0.5f;
  struct Line {
    Ring ring{0};
    uint32_t length = 1;
    float high = 0, shelf = 0;  // gain at Nyquist, and what the low-passed part adds at DC
    float lastRaw = 0, lastLow = 0;
  };
  static int32_t PrimeFrom(int32_t n) {
    for (;; n++) {
      int32_t d = 2;
      while (d * d <= n && n % d != 0) d++;
      if (d * d > n && n > 1) return n;
    }
  }
  // In place, scaled to keep the energy.
  static void Hadamard(float *v) {
    for (int span = 1; span < kLines; span *= 2)
      for (int i = 0; i < kLines; i += 2 * span)
        for (int j = i; j < i + span; j++) {
          const float a = v[j], b = v[j + span];
          v[j] = a + b;
          v[j + span] = a - b;
        }
    for (int j = 0; j < kLines; j++) v[j] *= 0.35355339f;  // 1 / sqrt(8)
  }
  float input_, mix_;
  float lowB_, lowA_;  // the shelf's bilinear one-pole low-pass
  Line lines_[kLines];
};

template <class T>
std::unique_ptr<SoundEffect> New(const Settings &s, float rate) {
  return std::make_unique<T>(s, rate);
}
using MakeEffect = std::unique_ptr<SoundEffect> (*)(const Settings &, float);
constexpr MakeEffect kMakers[kEffectKinds] = {New<ModulatedDelay>, New<Compressor>, New<Distortion>, New<Echo>,
                                              New<ModulatedDelay>, New<Gargle>,     New<ParamEq>,    New<Reverb>};

// Rates an audio device opens at; delay lines are sized from the rate.
constexpr int32_t kMinRate = 8000, kMaxRate = 192000;

}  // namespace

bool EffectParametersValid(int kind, const uint8_t *block) {
  if (kind < 0 || kind >= kEffectKinds) return false;
  for (int i = 0; i < FieldCount(kind); i++) {
    const Field &f = kFields[kind][i];
    const float v = FieldValue(block, i, f.integer);
    if (!(v >= f.min && v <= f.max)) return false;
  }
  return true;
}

std::unique_ptr<EffectChain> EffectChain::Make(uint32_t bits, const EffectBlocks &blocks, int32_t sampleRate) {
  std::unique_ptr<EffectChain> chain(new EffectChain);
  const float rate = static_cast<float>(std::clamp(sampleRate, kMinRate, kMaxRate));
  for (int kind = 0; kind < kEffectKinds; kind++)
    if (bits >> kind & 1) chain->effects_.push_back(kMakers[kind](SettingsOf(kind, blocks.bytes[kind]), rate));
  return chain;
}

EffectChain::~EffectChain() = default;

void EffectChain::Process(float *stereo, int32_t frames) {
  for (const std::unique_ptr<SoundEffect> &effect : effects_) effect->Process(stereo, frames);
}
