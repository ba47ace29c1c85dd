// The interpolation: tones keep their frequency and level through rate
// changes, what lies above the output's Nyquist is removed, and a constant
// stays constant.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/resampler.h"

namespace {

constexpr uint64_t kOne = uint64_t{1} << kPositionBits;

uint64_t StepOf(double sourceRate, double outputRate) { return static_cast<uint64_t>(sourceRate / outputRate * kOne); }

std::vector<float> Tone(double hertz, double rate, int frames) {
  std::vector<float> s(frames);
  for (int i = 0; i < frames; i++) s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hertz * i / rate));
  return s;
}

// Level of the tone at `hertz` in the signal, and what is left without it
// (relative to that level), by least squares against sine and cosine.
struct Fit {
  double level, residual;
};
Fit FitTone(const std::vector<float> &y, double hertz, double rate) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = 0; i < y.size(); i++) {
    double s = std::sin(2 * M_PI * hertz * i / rate), c = std::cos(2 * M_PI * hertz * i / rate);
    ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
  }
  double det = ss * cc - sc * sc;
  double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double rest = 0;
  for (size_t i = 0; i < y.size(); i++) {
    double e = y[i] - a * std::sin(2 * M_PI * hertz * i / rate) - b * std::cos(2 * M_PI * hertz * i / rate);
    rest += e * e;
  }
  double level = std::hypot(a, b);
  return {level, std::sqrt(rest / y.size()) / (level / std::sqrt(2.0))};
}

// The output of `count` frames from source frames starting at `first`
// (so in[0] is first - kResampleBefore), position `first` + fraction.
std::vector<float> Interpolate(const std::vector<float> &source, uint64_t step, int count) {
  const int first = kResampleBefore;  // keep the taps inside the source
  std::vector<float> out(count);
  EXPECT_LE(ResampleSpan(0, step, count), static_cast<int64_t>(source.size()) - first + kResampleBefore);
  Resample(source.data() + first - kResampleBefore, 0, step, out.data(), count);
  return out;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

TEST(Resampler, TonesKeepFrequencyAndLevelAcrossRates) {
  BuildResampleKernels();
  struct Case {
    double sourceRate, hertz;
  } cases[] = {{44100, 1000}, {22050, 440}, {44100, 15000}, {11025, 3000}, {96000, 5000}, {48000, 7000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceRate << " Hz source, " << c.hertz << " Hz tone");
    const uint64_t step = StepOf(c.sourceRate, 48000);
    const int count = 9600;
    std::vector<float> source = Tone(c.hertz, c.sourceRate, static_cast<int>(count * c.sourceRate / 48000) + 64);
    std::vector<float> out = Interpolate(source, step, count);
    // The output rate is the one the step implies exactly.
    const double outputRate = c.sourceRate * kOne / static_cast<double>(step);
    Fit fit = FitTone(out, c.hertz, outputRate);
    EXPECT_NEAR(Db(fit.level / 0.5), 0, 0.2);
    EXPECT_LT(Db(fit.residual), -55);
  }
}

TEST(Resampler, WhatTheOutputCannotHoldIsRemoved) {
  BuildResampleKernels();
  // Read at twice the output rate, a 30 kHz tone of a 96 kHz source would
  // fold to 18 kHz.
  const uint64_t step = StepOf(96000, 48000);
  std::vector<float> source = Tone(30000, 96000, 2 * 4800 + 64);
  std::vector<float> out = Interpolate(source, step, 4800);
  double rms = 0;
  for (float v : out) rms += v * v;
  rms = std::sqrt(rms / out.size());
  EXPECT_LT(Db(rms / (0.5 / std::sqrt(2.0))), -50);
}

TEST(Resampler, ConstantStaysConstantAtEveryPhaseAndBothChannels) {
  BuildResampleKernels();
  std::vector<float> left(4096, 0.25f), right(4096, -0.75f);
  for (uint64_t step : {StepOf(44100, 48000), StepOf(8000, 48000), StepOf(100000, 48000), StepOf(31999, 48000)}) {
    std::vector<float> l(1000), r(1000);
    ResampleStereo(left.data(), right.data(), 12345, step, l.data(), r.data(), 1000);
    for (int i = 0; i < 1000; i++) {
      ASSERT_NEAR(l[i], 0.25f, 1e-5);
      ASSERT_NEAR(r[i], -0.75f, 1e-5);
    }
  }
}

}  // namespace
