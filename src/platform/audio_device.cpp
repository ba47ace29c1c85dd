// The sound output's shared part: the counts of frames mixed and heard, and
// the calls forwarded to the backend that plays (audio_device_sdl.cpp,
// audio_device_headless.cpp).
//
// Heard frames are reckoned from one number, the clock time at which the
// output's frame 0 was heard, which the backend moves as it learns where the
// speaker is; being one word, any thread reads it without a lock.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/service_tables.h"

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
// Until the backend says when: nothing is heard.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

AudioMix g_mix = nullptr;
const AudioService *g_playing = nullptr;  // null while closed
std::string g_capturePath;

std::atomic<uint64_t> g_mixed{0};
std::atomic<uint64_t> g_heard{0};  // the most any caller was told
std::atomic<int64_t> g_origin{kNever};

}  // namespace

bool OpenAudioDevice(AudioMix mix, AudioOutput *output) {
  if (g_playing != nullptr) return false;
  g_mix = mix;
  g_mixed.store(0);
  g_heard.store(0);
  g_origin.store(kNever);
  g_playing = Chosen.audio->open();
  if (g_playing == nullptr) return false;
  *output = {kAudioRate, kAudioBlockFrames};
  return true;
}

void CloseAudioDevice() {
  if (g_playing == nullptr) return;
  g_playing->close();
  g_playing = nullptr;
}

uint64_t HeardAudioFrames() {
  const uint64_t mixed = g_mixed.load(std::memory_order_acquire);
  const int64_t since = AudioClock() - g_origin.load(std::memory_order_acquire);
  const uint64_t heard = since > 0 ? std::min(AudioFramesIn(since), mixed) : 0;
  // A later origin can put the speaker behind what a caller was told; that stays told.
  uint64_t told = g_heard.load(std::memory_order_relaxed);
  while (heard > told && !g_heard.compare_exchange_weak(told, heard, std::memory_order_relaxed)) {
  }
  return std::max(heard, told);
}

uint64_t MixedAudioFrames() { return g_mixed.load(std::memory_order_acquire); }

void SetAudioCapture(const std::string &path) { g_capturePath = path; }

void MixAudio(float *stereo, int32_t frames) {
  g_mix(stereo, frames);
  g_mixed.fetch_add(static_cast<uint64_t>(frames), std::memory_order_release);
}

void HearAudioFrom(int64_t origin) { g_origin.store(origin, std::memory_order_release); }

int64_t AudioClock() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
}

// Whole seconds apart from the rest, so that neither overflows in any run.
int64_t AudioTime(uint64_t frames) {
  const uint64_t rest = frames % kAudioRate * kNanosecondsPerSecond;
  return static_cast<int64_t>(frames / kAudioRate * kNanosecondsPerSecond + (rest + kAudioRate - 1) / kAudioRate);
}

uint64_t AudioFramesIn(int64_t nanoseconds) {  // nanoseconds >= 0
  const auto time = static_cast<uint64_t>(nanoseconds);
  return time / kNanosecondsPerSecond * kAudioRate + time % kNanosecondsPerSecond * kAudioRate / kNanosecondsPerSecond;
}

const std::string &AudioCapturePath() { return g_capturePath; }
