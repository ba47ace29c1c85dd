// The sound output: the headless sink taking the mix in real time and its
// WAV capture, and SDL's device through SDL's own disk driver, with the sink
// standing in when SDL has no sound device.
#include "platform/audio_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint64_t kRate = 48000, kBlock = 512;

uint64_t FramesIn(Clock::duration time) {
  return static_cast<uint64_t>(std::chrono::nanoseconds(time).count()) * kRate / 1'000'000'000;
}

// The signal mixed: frame n's samples a fraction of a 16-bit step off a ramp
// of steps, so that only rounding lands on the steps, and every 1000th frame
// out of range, so that it must be clamped.
int32_t Step(uint64_t n) { return static_cast<int32_t>(n % 65535) - 32767; }
bool OutOfRange(uint64_t n) { return n % 1000 == 999; }
float Left(uint64_t n) { return OutOfRange(n) ? 1.5f : (static_cast<float>(Step(n)) + 0.4f) / 32767.0f; }
float Right(uint64_t n) { return OutOfRange(n) ? -3.0f : (static_cast<float>(-Step(n)) - 0.6f) / 32767.0f; }
int16_t LeftPcm(uint64_t n) { return static_cast<int16_t>(OutOfRange(n) ? 32767 : Step(n)); }
int16_t RightPcm(uint64_t n) { return static_cast<int16_t>(OutOfRange(n) ? -32767 : std::max(-Step(n) - 1, -32767)); }

std::atomic<uint64_t> g_frames{0};
std::atomic<bool> g_inside{false};
std::atomic<bool> g_overlong{false};
// The mix asked for this frame first takes this long, once.
std::atomic<uint64_t> g_stallAt{UINT64_MAX};
Clock::duration g_stall;

void Mix(float *stereo, int32_t frames) {
  g_inside = true;
  if (frames > static_cast<int32_t>(kBlock)) g_overlong = true;
  const uint64_t first = g_frames.load();
  if (first == g_stallAt) std::this_thread::sleep_for(g_stall);
  for (int32_t i = 0; i < frames; i++) {
    stereo[2 * i] = Left(first + static_cast<uint64_t>(i));
    stereo[2 * i + 1] = Right(first + static_cast<uint64_t>(i));
  }
  g_frames = first + static_cast<uint64_t>(frames);
  g_inside = false;
}

// What the positions must keep to while the device runs: how many blocks
// heard may trail mixed, and whether the device keeps to the clock (the
// disk driver runs ahead of it).
struct Pace {
  uint64_t lagBlocks;
  bool realTime;
};
constexpr Pace kSink{1, true}, kSdlDisk{2, false};

struct DeviceRun {
  uint64_t mixed;
  Clock::duration least, most;  // how long the device was open at least and at most
};

// Opens the device, watches its positions for `watch`, and closes it.
DeviceRun RunDevice(Pace pace, Clock::duration watch = 300ms) {
  g_frames = 0;
  g_overlong = false;
  AudioOutput output{};
  const Clock::time_point opening = Clock::now();
  EXPECT_TRUE(OpenAudioDevice(Mix, &output));
  const Clock::time_point opened = Clock::now();
  EXPECT_EQ(output.rate, 48000);
  EXPECT_EQ(output.blockFrames, 512);
  AudioOutput again{};
  EXPECT_FALSE(OpenAudioDevice(Mix, &again)) << "opened twice";

  uint64_t last = 0;
  while (Clock::now() - opened < watch) {
    const uint64_t before = MixedAudioFrames();
    const uint64_t heard = HeardAudioFrames();
    const uint64_t after = MixedAudioFrames();
    const uint64_t clock = FramesIn(Clock::now() - opening);
    if (heard < last || heard > after || heard + pace.lagBlocks * kBlock < before ||
        (pace.realTime && heard > clock + 1)) {
      ADD_FAILURE() << "heard " << heard << " after " << last << ", mixed " << before << ".." << after << ", clock "
                    << clock;
      break;
    }
    last = heard;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GT(last, FramesIn(watch / 4)) << "heard hardly moves";

  const Clock::time_point closing = Clock::now();
  CloseAudioDevice();
  const Clock::time_point closed = Clock::now();
  const uint64_t mixed = g_frames;
  EXPECT_EQ(MixedAudioFrames(), mixed);
  EXPECT_FALSE(g_inside) << "mixing after the close";
  EXPECT_FALSE(g_overlong) << "asked for more than a block";
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(g_frames, mixed) << "mixed after the close";
  return {mixed, closing - opened, closed - opening};
}

// What was due by the close was mixed, and never more than a block ahead of the clock.
void ExpectKeptTheClock(const DeviceRun &run) {
  EXPECT_GE(run.mixed + kBlock, FramesIn(run.least)) << "behind the clock";
  EXPECT_LE(run.mixed, FramesIn(run.most) + kBlock) << "ahead of the clock";
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out += static_cast<char>(value >> (8 * i));
  return out;
}

template <typename T>
T At(const std::string &bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(AudioDeviceTest, SinkTakesTheMixInRealTimeAndCapturesItAsWave) {
  TempFolder folder("audio");
  const std::string path = folder.path() / "capture.wav";
  SetAudioCapture(path);
  const DeviceRun run = RunDevice(kSink);
  SetAudioCapture("");
  ExpectKeptTheClock(run);
  const uint64_t mixed = run.mixed;

  const std::string wave = ReadFile(path);
  const auto data = static_cast<uint32_t>(mixed * 4);
  const std::string header = "RIFF" + Le(36 + data, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(2, 2) + Le(48000, 4) +
                             Le(192000, 4) + Le(4, 2) + Le(16, 2) + "data" + Le(data, 4);
  ASSERT_EQ(wave.size(), header.size() + data);
  EXPECT_EQ(wave.substr(0, header.size()), header);
  for (uint64_t n = 0; n < mixed; n++) {
    const size_t at = header.size() + 4 * n;
    if (At<int16_t>(wave, at) != LeftPcm(n) || At<int16_t>(wave, at + 2) != RightPcm(n)) {
      ADD_FAILURE() << "frame " << n << " is " << At<int16_t>(wave, at) << ", " << At<int16_t>(wave, at + 2)
                    << "; mixed " << LeftPcm(n) << ", " << RightPcm(n);
      break;
    }
  }
}

TEST(AudioDeviceTest, ACaptureThatCannotBeWrittenIsSaidOnceAndSoundGoesOn) {
  struct Case {
    const char *path;
    int error;
  } const cases[] = {
      {"/nonexistent-folder/capture.wav", ENOENT},
      // Opens, and fails at the first flush, mid-way.
      {"/dev/full", ENOSPC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    SetAudioCapture(c.path);
    testing::internal::CaptureStderr();
    ExpectKeptTheClock(RunDevice(kSink, 100ms));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("tamris: cannot write the sound capture ") + c.path + " (" + std::strerror(c.error) + ")\n");
  }
  SetAudioCapture("");
}

// A mix that keeps the sink waiting: heard stops at what was mixed, and a
// short wait is made up in a burst, while after a long one (the process was
// stopped) the sink resumes from where it was, as a device that ran dry.
TEST(AudioDeviceTest, SinkMakesUpAShortStallAndResumesAfterALongOne) {
  g_stallAt = 5 * kBlock;
  g_stall = 60ms;
  ExpectKeptTheClock(RunDevice(kSink));

  g_stall = 300ms;
  const DeviceRun run = RunDevice(kSink, 500ms);
  EXPECT_LE(run.mixed, FramesIn(run.most - g_stall) + 2 * kBlock) << "the lost time was mixed in a burst";
  EXPECT_GE(run.mixed, g_stallAt + FramesIn(50ms)) << "no sound after the stall";
  g_stallAt = UINT64_MAX;
}

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { ChooseBackend(Backend::Sdl); }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ChooseBackend(Backend::Headless);
  }
};

// SDL's disk driver writes what it was handed, raw, and keeps the pace of
// a device (a little faster than real time). One slow mix makes the device's
// requests late, so that the clock runs past them.
TEST_F(SdlAudioTest, SdlDeviceHandsTheMixOver) {
  g_stallAt = 5 * kBlock;
  g_stall = 40ms;
  TempFolder folder("audio");
  const std::string path = folder.path() / "device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  testing::internal::CaptureStderr();
  const uint64_t mixed = RunDevice(kSdlDisk).mixed;
  g_stallAt = UINT64_MAX;
  // SDL says it writes to the file; we say nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("tamris:"), std::string::npos);

  // The driver may play a few blocks of silence before the device is unpaused.
  std::string raw = ReadFile(path);
  const size_t silence = raw.find_first_not_of('\0') / (8 * kBlock) * (8 * kBlock);
  raw.erase(0, std::min(silence, raw.size()));
  const uint64_t frames = raw.size() / 8;
  EXPECT_EQ(raw.size() % 8, 0u);
  EXPECT_LE(frames, mixed);
  EXPECT_GE(frames + kBlock, mixed);
  for (uint64_t n = 0; n < frames; n++) {
    if (At<float>(raw, 8 * n) != Left(n) || At<float>(raw, 8 * n + 4) != Right(n)) {
      ADD_FAILURE() << "frame " << n << " is " << At<float>(raw, 8 * n) << ", " << At<float>(raw, 8 * n + 4);
      break;
    }
  }
}

TEST_F(SdlAudioTest, WithoutASoundDeviceTheSinkStandsIn) {
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  testing::internal::CaptureStderr();
  ExpectKeptTheClock(RunDevice(kSink));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("tamris: no sound device (") && said.ends_with("); sound plays silently\n") &&
              std::count(said.begin(), said.end(), '\n') == 1)
      << said;
}

}  // namespace
