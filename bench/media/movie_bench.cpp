// Movies: a 10 s 1280x720 H.264 clip at 30 pictures a second over an AAC
// tone, made by the ffmpeg program at run time. First our decoder's time per
// picture (demuxing through the file layer, decoding, converting sound for
// the mixer) beside the ffmpeg program decoding the same clip to nothing in
// the same run; then the clip played through the player on the headless
// backend while another thread draws the game's frame at 60 a second, and
// how many of its pictures were never shown.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "audio/mixer.h"
#include "audio/movie_decoder.h"
#include "audio/movie_player.h"
#include "best_time.h"
#include "files/exp_file.h"
#include "files/fast_file.h"
#include "platform/presentation.h"
#include "platform/service_queue.h"
#include "vm/arena.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr int kSeconds = 10, kRuns = 3;
constexpr char kClip[] = "clip.mp4";

enum : uint32_t { kOpen = 1204, kClose, kPlay, kIsPlay = 1210 };

bool MakeClip() {
  const std::string command =
      "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" +
      std::to_string(kSeconds) +
      " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(kSeconds) +
      " -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 " + kClip;
  return std::system(command.c_str()) == 0;
}

// Pictures our decoder gives for the whole clip; -1 when it cannot open it.
int64_t DecodeClip() {
  MovieDecoder decoder;
  if (!decoder.Open(OpenExpFile(kClip), 48000)) return -1;
  int64_t pictures = 0;
  MovieOutput out;
  while (decoder.Step(&out)) {
    pictures += static_cast<int64_t>(out.pictures.size());
    out = {};
  }
  return pictures;
}

int32_t Service(uint32_t message, uint32_t wParam = 0) {
  int32_t result = 0;
  RunMovieService(message, wParam, 0, &result);
  return result;
}

// The game: a changing pattern over the whole frame 60 times a second.
void DrawGame(const std::atomic<bool> &stop) {
  auto next = std::chrono::steady_clock::now();
  for (uint32_t tick = 0; !stop.load(); tick++) {
    {
      std::lock_guard lock(DisplayLock());
      const FramePixels frame = FrameMemory();
      for (int32_t y = 0; y < kHeight; y++) {
        uint32_t *row = frame.Row(y);
        for (int32_t x = 0; x < kWidth; x++) row[x] = (static_cast<uint32_t>(x + y) + tick) * 0x010101u;
      }
      PresentFrame();
    }
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
}

struct Playback {
  uint64_t shown, dropped;
  double seconds;
  bool ended;
};

// Plays the clip to its end with this thread serving as the UI thread.
Playback PlayClip(uint32_t name) {
  Playback result{};
  const uint64_t shown = MoviePicturesShown(), dropped = MoviePicturesDropped();
  std::atomic<bool> stop{false};
  std::thread game(DrawGame, std::cref(stop));
  BeginServing(nullptr);
  if (Service(kOpen, name) == 1 && Service(kPlay) == 1) {
    const auto start = std::chrono::steady_clock::now();
    const auto give = start + std::chrono::seconds(3 * kSeconds);
    while (Service(kIsPlay) != 0 && std::chrono::steady_clock::now() < give) {
      RunQueuedRequests();
      WaitForRequests(1);
    }
    result.ended = Service(kIsPlay) == 0;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Service(kClose);
  }
  stop.store(true);
  game.join();
  RunQueuedRequests();
  EndServing();
  result.shown = MoviePicturesShown() - shown;
  result.dropped = MoviePicturesDropped() - dropped;
  return result;
}

}  // namespace

int main() {
  if (!ArenaReserve()) return 1;
  char folder[] = "/tmp/tamris-bench-movie-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
  SetFileSources(2);
  if (!MakeClip()) {
    std::printf("Movies: skipped (ffmpeg could not make the clip)\n");
    std::filesystem::remove_all(folder);
    return 0;
  }

  int64_t pictures = 0;
  const double ours = BestTime(kRuns, [&] { pictures = DecodeClip(); });
  const std::string reference = std::string("ffmpeg -hide_banner -nostdin -loglevel error -i ") + kClip + " -f null -";
  bool referenceRan = true;
  const double alone = BestTime(kRuns, [&] { referenceRan = std::system(reference.c_str()) == 0 && referenceRan; });
  if (pictures <= 0 || !referenceRan) {
    std::printf("Movies: decoding failed (ours gave %lld pictures)\n", static_cast<long long>(pictures));
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::printf("%-44s %7.2f ms per picture (ffmpeg program %.2f ms), ratio %.2f\n",
              "Movie decoding, 720p30 H.264 + AAC, 10 s", ours / pictures * 1000, alone / pictures * 1000,
              ours / alone);

  OpenPresentation({kWidth, kHeight, false, false});
  OpenMixer();
  const uint32_t name = ArenaAlloc(sizeof kClip, true);
  std::memcpy(ArenaSpan(name, sizeof kClip), kClip, sizeof kClip);
  const Playback play = PlayClip(name);
  ArenaFree(name);
  CloseMixer();
  ClosePresentation();
  std::filesystem::remove_all(folder);
  const uint64_t decoded = play.shown + play.dropped;
  std::printf("%-44s %7.2f %% dropped (%llu shown, %llu dropped of %lld) in %.2f s%s\n",
              "Movie playing under a 60 fps game, 720p30", decoded > 0 ? 100.0 * play.dropped / decoded : 100.0,
              static_cast<unsigned long long>(play.shown), static_cast<unsigned long long>(play.dropped),
              static_cast<long long>(pictures), play.seconds, play.ended ? "" : ", did not end");
  return play.ended ? 0 : 1;
}
