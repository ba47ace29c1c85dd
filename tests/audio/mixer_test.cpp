// The mixer without a device (every frame mixed counts as heard): loops
// without a gap, the volume and pan laws, frequency, cursors, the end of a
// sound, and stop/play resuming where it stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/mixer.h"

namespace {

std::vector<float> Mix(int frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames));
  MixFrames(out.data(), frames);
  return out;
}

// A 16-bit mono buffer of `frames` frames at `rate` holding a sine of
// `periods` whole periods, so that it loops seamlessly.
std::unique_ptr<MixBuffer> SineBuffer(uint32_t rate, uint32_t frames, int periods, double level = 0.5) {
  auto buffer = MakeMixBuffer({1, 16, rate}, frames * 2);
  int16_t *s = reinterpret_cast<int16_t *>(buffer->bytes.data());
  for (uint32_t i = 0; i < frames; i++) s[i] = static_cast<int16_t>(std::lround(level * 32767 * std::sin(2 * M_PI * periods * i / frames)));
  return buffer;
}

double Rms(const std::vector<float> &out, int channel, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += out[2 * i + channel] * out[2 * i + channel];
  return std::sqrt(sum / static_cast<double>(to - from));
}

class MixerTest : public testing::Test {
 protected:
  void SetUp() override {
    SetMixerRate(48000);
    SetMasterVolume(0);
    SetMasterPan(0);
  }
};

TEST_F(MixerTest, LoopPlaysWithoutAGap) {
  // 441 frames of a 100 Hz sine at 44.1 kHz: the loop point lands between
  // output frames, every 480th output frame.
  auto buffer = SineBuffer(44100, 441, 1);
  PlayBuffer(buffer.get(), true);
  Mix(1000);  // past the start-up of the taps
  std::vector<float> out = Mix(4800);
  // Every output frame lies on the one continuous sine.
  double worst = 0;
  for (int i = 1; i + 1 < 4800; i++) {
    // A sine satisfies y[i-1] + y[i+1] = 2 cos(w) y[i].
    double w = 2 * M_PI * 100 / 48000.0;
    double e = out[2 * (i - 1)] + out[2 * (i + 1)] - 2 * std::cos(w) * out[2 * i];
    worst = std::max(worst, std::abs(e));
  }
  EXPECT_LT(worst, 2e-3);
  EXPECT_NEAR(Rms(out, 0, 0, 4800), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(MixerTest, VolumeAndPanLaws) {
  struct Case {
    int32_t volume, pan;
    double left, right;  // dB relative to full level
  } cases[] = {
      {0, 0, 0, 0},          {-1000, 0, -10, -10},   {-600, 0, -6, -6},     {0, 10000, -200, 0},
      {0, -10000, 0, -200},  {0, 600, -6, 0},        {-1000, -300, -10, -13}, {-10000, 0, -200, -200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
    auto buffer = SineBuffer(48000, 480, 10);
    SetBufferVolume(buffer.get(), c.volume);
    SetBufferPan(buffer.get(), c.pan);
    PlayBuffer(buffer.get(), true);
    std::vector<float> out = Mix(4800);
    const double full = 0.5 / std::sqrt(2.0);
    for (int channel = 0; channel < 2; channel++) {
      double expected = channel == 0 ? c.left : c.right;
      double rms = Rms(out, channel, 480, 4800);
      if (expected <= -100)
        EXPECT_LT(rms, 1e-6);
      else
        EXPECT_NEAR(20 * std::log10(rms / full), expected, 0.05);
    }
  }
}

TEST_F(MixerTest, MasterVolumeAndPanApplyToTheWholeOutput) {
  auto buffer = SineBuffer(48000, 480, 10);
  PlayBuffer(buffer.get(), true);
  SetMasterVolume(-2000);
  SetMasterPan(-10000);
  Mix(4800);  // the ramp
  std::vector<float> out = Mix(4800);
  EXPECT_NEAR(20 * std::log10(Rms(out, 0, 0, 4800) / (0.5 / std::sqrt(2.0))), -20, 0.05);
  EXPECT_LT(Rms(out, 1, 0, 4800), 1e-6);
}

TEST_F(MixerTest, VolumeChangesRampInsteadOfJumping) {
  auto buffer = MakeMixBuffer({1, 16, 48000}, 4800 * 2);
  std::fill(reinterpret_cast<int16_t *>(buffer->bytes.data()), reinterpret_cast<int16_t *>(buffer->bytes.data()) + 4800, 16384);
  PlayBuffer(buffer.get(), true);
  Mix(512);
  SetBufferVolume(buffer.get(), kSilentLevel);
  std::vector<float> out = Mix(512);
  double largestStep = 0;
  for (int i = 1; i < 512; i++) largestStep = std::max(largestStep, double(std::abs(out[2 * i] - out[2 * i - 2])));
  EXPECT_LT(largestStep, 0.01);
  EXPECT_LT(std::abs(out[2 * 511]), 0.01);
}

TEST_F(MixerTest, FrequencyChangesHowLongASoundPlays) {
  for (uint32_t frequency : {0u, 96000u, 24000u}) {
    SCOPED_TRACE(frequency);
    auto buffer = SineBuffer(48000, 4800, 100);
    SetBufferFrequency(buffer.get(), frequency);
    PlayBuffer(buffer.get(), false);
    int played = 0;
    while (BufferPlaying(buffer.get()) && played < 48000) {
      Mix(1);
      played++;
    }
    const int expected = frequency == 0 ? 4800 : static_cast<int>(4800 * 48000 / frequency);
    EXPECT_NEAR(played, expected, 2);
  }
}

TEST_F(MixerTest, CursorsFollowThePlayAndStopResumesThere) {
  auto buffer = SineBuffer(24000, 24000, 100);  // one second at half the output rate
  PlayBuffer(buffer.get(), false);
  Mix(4800);
  uint32_t play, write;
  BufferCursors(buffer.get(), &play, &write);
  EXPECT_EQ(play, 2400u * 2);
  StopBuffer(buffer.get());
  EXPECT_FALSE(BufferPlaying(buffer.get()));
  Mix(4800);
  BufferCursors(buffer.get(), &play, &write);
  EXPECT_EQ(play, 2400u * 2);
  PlayBuffer(buffer.get(), false);
  Mix(480);
  BufferCursors(buffer.get(), &play, &write);
  EXPECT_EQ(play, 2640u * 2);
  SetBufferCursor(buffer.get(), 100 * 2);
  Mix(2);
  BufferCursors(buffer.get(), &play, &write);
  EXPECT_EQ(play, 101u * 2);
}

TEST_F(MixerTest, EightBitStereoAndSilenceFill) {
  auto buffer = MakeMixBuffer({2, 8, 48000}, 480 * 2);
  for (int i = 0; i < 480; i++) {
    buffer->bytes[2 * i] = 128 + 64;  // left: +0.5
    buffer->bytes[2 * i + 1] = 128;   // right: silence
  }
  PlayBuffer(buffer.get(), true);
  Mix(480);
  std::vector<float> out = Mix(480);
  EXPECT_NEAR(out[2 * 100], 0.5, 1e-3);
  EXPECT_NEAR(out[2 * 100 + 1], 0, 1e-3);
  auto silent = MakeMixBuffer({1, 8, 22050}, 100);
  for (uint8_t byte : silent->bytes) ASSERT_EQ(byte, 128);
}

// A source is pulled for every frame mixed, at its ramped volume, until it
// is detached.
TEST_F(MixerTest, SourcesAreMixedAtTheirVolume) {
  struct Counter {
    int64_t frames = 0;
  } counter;
  MixSource source{[](void *user, float *stereo, int32_t frames) {
                     static_cast<Counter *>(user)->frames += frames;
                     for (int32_t i = 0; i < 2 * frames; i++) stereo[i] = 0.5f;
                   },
                   &counter};
  source.volume = -600;
  ASSERT_TRUE(AttachMixSource(&source));
  std::vector<float> out = Mix(1000);
  EXPECT_EQ(counter.frames, 1000);
  EXPECT_NEAR(out[2 * 999], 0.5 * std::pow(10, -0.3), 1e-4);
  SetSourceVolume(&source, 0);
  Mix(512);
  out = Mix(10);
  EXPECT_NEAR(out[1], 0.5, 1e-4);
  DetachMixSource(&source);
  out = Mix(10);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(counter.frames, 1522);
}

}  // namespace
