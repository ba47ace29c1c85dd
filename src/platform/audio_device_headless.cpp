// The sound output headless: a sink that takes the mix in real time on a
// thread of its own and, for tests, writes what it took to a WAV file.
//
// The thread wakes at each block's deadline, reckoned from the open on the
// steady clock so that it never drifts, and mixes what is due then, one
// block ahead of the clock as a sound card's device is.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/service_tables.h"

namespace {

// The capture's header: 16-bit stereo PCM at the device's rate. Its fields
// fall on their natural alignment, and the file is little-endian as we are.
struct WaveHeader {
  char riff[4];
  uint32_t riffSize;
  char wave[4];
  char fmt[4];
  uint32_t fmtSize;
  uint16_t tag, channels;
  uint32_t rate, bytesPerSecond;
  uint16_t blockAlign, bitsPerSample;
  char data[4];
  uint32_t dataSize;
};
static_assert(sizeof(WaveHeader) == 44 && std::endian::native == std::endian::little);

constexpr WaveHeader HeaderFor(uint32_t dataSize) {
  return {.riff = {'R', 'I', 'F', 'F'},
          .riffSize = 36 + dataSize,
          .wave = {'W', 'A', 'V', 'E'},
          .fmt = {'f', 'm', 't', ' '},
          .fmtSize = 16,
          .tag = 1,
          .channels = 2,
          .rate = kAudioRate,
          .bytesPerSecond = kAudioRate * 4,
          .blockAlign = 4,
          .bitsPerSample = 16,
          .data = {'d', 'a', 't', 'a'},
          .dataSize = dataSize};
}

// A WAV's sizes are 32-bit: the capture ends at the largest whole-frame data
// chunk its header can state (over six hours).
constexpr uint32_t kMostCaptured = (UINT32_MAX - 36) / 4 * 4;

// A wake-up later than this (the process was stopped, the machine
// suspended) resumes from now, as a device that ran dry, rather than mixing
// the time lost in one burst that the stream refills would miss.
constexpr uint64_t kMostLateFrames = kAudioRate / 4;

std::thread g_thread;
std::atomic<bool> g_stop{false};

// The thread's while it runs.
float g_block[2 * kAudioBlockFrames];
int16_t g_pcm[2 * kAudioBlockFrames];
std::FILE *g_capture = nullptr;
uint32_t g_captured = 0;  // PCM bytes

int16_t Pcm(float sample) {
  return static_cast<int16_t>(std::lrint(std::fmin(std::fmax(sample, -1.0f), 1.0f) * 32767.0f));
}

// Says why the capture ends, and closes what there is of it.
void DropCapture() {
  std::fprintf(stderr, "tamris: cannot write the sound capture %s (%s)\n", AudioCapturePath().c_str(),
               std::strerror(errno));
  if (g_capture != nullptr) std::fclose(g_capture);
  g_capture = nullptr;
}

void StartCapture() {
  g_captured = 0;
  if (AudioCapturePath().empty()) return;
  g_capture = std::fopen(AudioCapturePath().c_str(), "wb");
  const WaveHeader header = HeaderFor(0);
  if (g_capture == nullptr || std::fwrite(&header, sizeof header, 1, g_capture) != 1) DropCapture();
}

void CaptureBlock() {
  if (g_capture == nullptr || g_captured > kMostCaptured - sizeof g_pcm) return;
  std::transform(std::begin(g_block), std::end(g_block), g_pcm, Pcm);
  if (std::fwrite(g_pcm, sizeof g_pcm, 1, g_capture) != 1) return DropCapture();
  g_captured += sizeof g_pcm;
}

void FinishCapture() {
  if (g_capture == nullptr) return;
  const WaveHeader header = HeaderFor(g_captured);
  if (std::fseek(g_capture, 0, SEEK_SET) != 0 || std::fwrite(&header, sizeof header, 1, g_capture) != 1 ||
      std::fflush(g_capture) != 0)
    return DropCapture();
  std::fclose(g_capture);
  g_capture = nullptr;
}

void SleepUntil(int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void Run(int64_t origin) {
  uint64_t mixed = 0;
  for (;;) {
    const int64_t now = AudioClock();
    if (AudioFramesIn(now - origin) > mixed + kMostLateFrames) {
      origin = now - AudioTime(mixed);
      HearAudioFrom(origin);
    }
    const uint64_t due = (AudioFramesIn(now - origin) / kAudioBlockFrames + 1) * kAudioBlockFrames;
    for (; mixed < due; mixed += kAudioBlockFrames) {
      MixAudio(g_block, kAudioBlockFrames);
      CaptureBlock();
    }
    // After mixing, so that what was due when the device closed is mixed.
    if (g_stop.load(std::memory_order_acquire)) return;
    SleepUntil(origin + AudioTime(mixed));
  }
}

const AudioService *Open() {
  StartCapture();
  g_stop.store(false);
  // The clock starts at the open, whenever the thread gets going.
  const int64_t origin = AudioClock();
  HearAudioFrom(origin);
  try {
    g_thread = std::thread(Run, origin);
  } catch (const std::system_error &) {
    FinishCapture();
    return nullptr;
  }
  return &kHeadlessAudio;
}

void Close() {
  g_stop.store(true, std::memory_order_release);
  g_thread.join();
  FinishCapture();
}

}  // namespace

constinit const AudioService kHeadlessAudio = {.open = Open, .close = Close};
