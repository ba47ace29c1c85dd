// The movie player: the UI thread's state and built-ins, and the open
// movie's thread that decodes ahead and keeps time.
//
// Time is the mixer's: movie frame f (at the output rate) is heard at output
// frame origin + f. The movie's mixer source plays its sound ring by that
// mapping and the thread shows each picture once the frames heard reach its
// time, so sound and pictures agree whatever the device's latency. While
// the clock stands the source gives silence; starting it again maps the
// next frame of sound to the next frame mixed, so nothing is skipped.
#include "audio/movie_player.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/movie_decoder.h"
#include "files/exp_file.h"
#include "platform/error_box.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kFirstMessage = 1204;  // media_open; the others follow in table order
constexpr size_t kPicturesAhead = 4;
constexpr size_t kMaxPictures = 64;     // beyond this the oldest picture goes unseen
constexpr double kSoundAhead = 0.5;     // seconds of sound decoded ahead
constexpr double kSoundToStart = 0.1;   // seconds of sound the clock waits for
constexpr double kSoundSlack = 0.05;    // timing differences smaller than this are not corrected
constexpr int64_t kRingSeconds = 2;
constexpr int64_t kCopyFrames = 4096;   // the most the ring's lock is held for
constexpr auto kLongestWait = std::chrono::milliseconds(10);
constexpr auto kLongestMute = std::chrono::milliseconds(500);

std::atomic<uint64_t> g_shown{0}, g_dropped{0};

void MovieEnded(uint64_t serial, bool repeatable);

struct Movie {
  MovieDecoder decoder;
  int32_t rate = 48000;
  bool video = false, audio = false;
  std::thread thread;

  // Requests from the UI thread, and what they need of the thread.
  std::mutex lock;
  std::condition_variable wake;
  bool quit = false;
  bool run = false;     // play (or resume) once there is enough to play
  bool rewind = false;  // back to the start first
  uint64_t serial = 0;  // of the present play
  FrameRect rect{};
  std::shared_ptr<const VideoPicture> shown;

  // The clock and the sound ring (movie frames [read, written)), shared with
  // the mixer's thread.
  std::mutex clockLock;
  bool running = false;
  int64_t origin = 0;  // output frame of movie frame 0, while running
  int64_t frozen = 0;  // the movie frame heard when the clock stopped
  std::vector<float> ring;
  int64_t ringFrames = 0, read = 0, written = 0;
  bool attached = false;
  MixSource source{};

  // The thread's own.
  std::deque<MoviePicture> pictures;
  MovieOutput out;
  size_t soundTaken = 0;  // frames of out.sound already in the ring
  bool ended = false;     // the decoder has given everything
  bool produced = false;  // this play decoded something
  bool endPosted = false;
  double end = 0, gap = 1.0 / 25;  // where the pictures end; the last gap between two

  int64_t HeardFrames() const {
    if (attached) return static_cast<int64_t>(MixerHeardFrames());
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count() * rate / 1000000;
  }
  int64_t MixedFrames() const { return attached ? static_cast<int64_t>(MixerMixedFrames()) : HeardFrames(); }

  // The movie frame heard now.
  int64_t Now() {
    const int64_t heard = HeardFrames();
    std::lock_guard guard(clockLock);
    return running ? std::max<int64_t>(heard - origin, 0) : frozen;
  }

  void StopClock() {
    const int64_t heard = HeardFrames();
    std::lock_guard guard(clockLock);
    if (running) frozen = std::max<int64_t>(heard - origin, 0);
    running = false;
  }

  // The next frame of sound is mixed next; without a source, the clock goes
  // on from where it stood.
  void StartClock() {
    const int64_t mixed = MixedFrames();
    std::lock_guard guard(clockLock);
    origin = mixed - (attached ? read : frozen);
    running = true;
  }

  int64_t SoundQueued() {
    std::lock_guard guard(clockLock);
    return written - read;
  }

  void Fill(float *stereo, int32_t frames) {
    std::lock_guard guard(clockLock);
    if (!running) return;
    const int64_t first = static_cast<int64_t>(source.at) - origin;
    const int64_t from = std::max(first, read), to = std::min(first + frames, written);
    for (int64_t i = from; i < to;) {
      const int64_t slot = i % ringFrames, n = std::min(to - i, ringFrames - slot);
      std::memcpy(stereo + 2 * (i - first), ring.data() + 2 * slot, sizeof(float) * 2 * static_cast<size_t>(n));
      i += n;
    }
    read = std::max(read, first + frames);
  }

  // Moves decoded sound into the ring where its time says, as far as there
  // is room; true when all of it is in.
  bool PushSound() {
    const int64_t total = static_cast<int64_t>(out.sound.size() / 2);
    const int64_t slack = static_cast<int64_t>(kSoundSlack * rate);
    while (static_cast<int64_t>(soundTaken) < total) {
      std::lock_guard guard(clockLock);
      const int64_t left = total - static_cast<int64_t>(soundTaken);
      const int64_t at = std::llround(out.soundTime * rate) + static_cast<int64_t>(soundTaken);
      // After running dry the ring starts again where the listener is.
      written = std::max(written, read);
      // Sound whose time has passed, or that goes back over what is queued.
      const int64_t drop = at < read ? read - at : at + slack < written ? written - at : 0;
      if (drop > 0) {
        soundTaken += static_cast<size_t>(std::min(drop, left));
        continue;
      }
      const int64_t room = std::min(ringFrames - (written - read), kCopyFrames);
      if (room <= 0) return false;
      if (at > written + slack) {
        // A gap in the sound: silence up to its time.
        const int64_t n = std::min(at - written, room);
        for (int64_t i = written; i < written + n; i++) std::fill_n(ring.data() + 2 * (i % ringFrames), 2, 0.0f);
        written += n;
        continue;
      }
      const int64_t n = std::min(left, room);
      for (int64_t i = 0; i < n;) {
        const int64_t slot = (written + i) % ringFrames, run = std::min(n - i, ringFrames - slot);
        std::memcpy(ring.data() + 2 * slot, out.sound.data() + 2 * (soundTaken + static_cast<size_t>(i)),
                    sizeof(float) * 2 * static_cast<size_t>(run));
        i += run;
      }
      written += n;
      soundTaken += static_cast<size_t>(n);
    }
    out.sound.clear();
    soundTaken = 0;
    return true;
  }

  void TakePictures() {
    for (MoviePicture &p : out.pictures) {
      if (!pictures.empty() && p.time > pictures.back().time) gap = p.time - pictures.back().time;
      end = std::max(end, p.time + gap);
      pictures.push_back(std::move(p));
      if (pictures.size() > kMaxPictures) {
        pictures.pop_front();
        g_dropped++;
      }
    }
    out.pictures.clear();
  }

  // Decodes one step; false when the decoder had nothing more.
  bool Decode() {
    const bool more = decoder.Step(&out);
    produced = produced || !out.pictures.empty() || !out.sound.empty();
    TakePictures();
    PushSound();
    return more;
  }

  void Rewind() {
    StopClock();
    ended = !decoder.Rewind();
    pictures.clear();
    out = {};
    soundTaken = 0;
    produced = endPosted = false;
    end = 0;
    std::lock_guard guard(clockLock);
    read = written = frozen = 0;
  }

  // Enough to start with; or nothing more can be decoded before the clock
  // runs (the ring is full while pictures are missing).
  bool ReadyToStart() {
    if (ended || !out.sound.empty()) return true;
    const bool pictureReady = !video || !pictures.empty();
    const bool soundReady = !audio || !out.sound.empty() || SoundQueued() >= kSoundToStart * rate;
    return pictureReady && soundReady;
  }

  // Shows the last picture whose time has come; the ones before it are
  // dropped. Returns the frames until the next picture is due.
  int64_t ShowDue(int64_t now) {
    std::shared_ptr<const VideoPicture> due;
    while (!pictures.empty() && std::llround(pictures.front().time * rate) <= now) {
      if (due) g_dropped++;
      due = std::move(pictures.front().picture);
      pictures.pop_front();
    }
    if (due) {
      FrameRect at;
      {
        std::lock_guard guard(lock);
        shown = due;
        at = rect;
      }
      ShowVideo(std::move(due), at);
      g_shown++;
    }
    return pictures.empty() ? INT64_MAX : std::llround(pictures.front().time * rate) - now;
  }

  bool ClockRunning() {
    std::lock_guard guard(clockLock);
    return running;
  }

  int64_t SoundEnd() {
    std::lock_guard guard(clockLock);
    return written;
  }

  void Loop() {
    std::unique_lock guard(lock);
    while (!quit) {
      if (rewind) {
        rewind = false;
        guard.unlock();
        Rewind();
        guard.lock();
        continue;
      }
      guard.unlock();
      const bool soundFits = out.sound.empty() || PushSound();
      const bool needMore = !ended && soundFits &&
                            ((video && pictures.size() < kPicturesAhead) ||
                             (audio && SoundQueued() < kSoundAhead * rate));
      if (needMore) ended = !Decode();
      guard.lock();
      if (quit || rewind) continue;
      // Starting under the lock: a pause asked for meanwhile is not undone.
      const bool wantRun = run;
      const uint64_t play = serial;
      if (wantRun && !ClockRunning() && ReadyToStart()) StartClock();
      const bool isRunning = ClockRunning();
      guard.unlock();
      int64_t wait = INT64_MAX;
      if (isRunning) {
        const int64_t now = Now();
        wait = ShowDue(now);
        if (ended && pictures.empty() && out.sound.empty() && !endPosted &&
            now >= std::max<int64_t>(std::llround(end * rate), SoundEnd())) {
          endPosted = true;
          const bool repeatable = produced;
          PostToUiThread([play, repeatable] { MovieEnded(play, repeatable); });
        }
      }
      guard.lock();
      if (needMore || quit || rewind || run != wantRun) continue;
      const int64_t ms = std::clamp<int64_t>(wait / std::max(rate / 1000, 1), 1, kLongestWait.count());
      wake.wait_for(guard, std::chrono::milliseconds(ms));
    }
  }
};

void FillMovie(void *user, float *stereo, int32_t frames) { static_cast<Movie *>(user)->Fill(stereo, frames); }

struct Player {
  std::unique_ptr<Movie> movie;
  bool playing = false, repeat = false;
  int32_t pauseDepth = 0;
  int32_t volume = 0;  // hundredths of a decibel
  FrameRect rect{};    // empty: the whole view
};

Player g_player;

uint64_t g_serial = 0;  // of the last play of any movie

void Ask(Movie &movie, bool run, bool rewind) {
  {
    std::lock_guard guard(movie.lock);
    movie.run = run;
    if (!run) movie.StopClock();
    if (rewind) {
      movie.rewind = true;
      movie.serial = ++g_serial;
    }
  }
  movie.wake.notify_one();
}

// Mutes, and returns once the silence is heard.
void Mute(Movie &movie) {
  SetSourceVolume(&movie.source, kSilentLevel);
  if (!movie.attached) return;
  const uint64_t mixed = MixerMixedFrames();
  const auto give = std::chrono::steady_clock::now() + kLongestMute;
  while (MixerHeardFrames() <= mixed && std::chrono::steady_clock::now() < give)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int32_t Stop(uint32_t = 0, uint32_t = 0) {
  if (!g_player.movie) return 0;
  if (g_player.movie->audio) Mute(*g_player.movie);
  g_player.playing = false;
  Ask(*g_player.movie, false, false);
  return 1;
}

int32_t Close(uint32_t = 0, uint32_t = 0) {
  if (!g_player.movie) return 1;
  Stop();
  Movie &movie = *g_player.movie;
  {
    std::lock_guard guard(movie.lock);
    movie.quit = true;
  }
  movie.wake.notify_one();
  movie.thread.join();
  if (movie.attached) DetachMixSource(&movie.source);
  if (movie.video) ShowVideo(nullptr, {});
  g_player.movie.reset();
  return 1;
}

std::unique_ptr<Movie> OpenMovie(std::string_view name) {
  auto movie = std::make_unique<Movie>();
  movie->rate = MixerRate();
  if (!movie->decoder.Open(OpenExpFile(name), movie->rate)) return nullptr;
  movie->video = movie->decoder.hasVideo();
  movie->audio = movie->decoder.hasAudio();
  movie->rect = g_player.rect;
  movie->ringFrames = kRingSeconds * movie->rate;
  movie->ring.assign(2 * static_cast<size_t>(movie->ringFrames), 0.0f);
  movie->source.fill = FillMovie;
  movie->source.user = movie.get();
  movie->source.volume = g_player.volume;
  // Without anything pulling the mix the clock is the system's.
  movie->attached = MixerPulled() && AttachMixSource(&movie->source);
  try {
    movie->thread = std::thread(&Movie::Loop, movie.get());
  } catch (const std::system_error &) {
    if (movie->attached) DetachMixSource(&movie->source);
    return nullptr;
  }
  return movie;
}

int32_t Open(uint32_t nameAddress, uint32_t) {
  Close();
  g_player.playing = false;
  g_player.pauseDepth = 0;
  std::string_view name;
  if (!ArenaString(nameAddress, &name)) name = {};
  g_player.movie = OpenMovie(name);
  if (!g_player.movie) {
    ErrorBox(1, "%s", Cp932("レンダーファイルのオープンに失敗しました。"));
    return 0;
  }
  return 1;
}

int32_t Play(uint32_t, uint32_t) {
  if (!g_player.movie) return 0;
  // The volume media_stop muted comes back with the play.
  SetSourceVolume(&g_player.movie->source, g_player.volume);
  g_player.playing = true;
  g_player.pauseDepth = 0;
  Ask(*g_player.movie, true, true);
  return 1;
}

int32_t Pause(uint32_t = 0, uint32_t = 0) {
  if (g_player.pauseDepth++ > 0) return 1;
  if (!g_player.playing || !g_player.movie) return 0;
  Ask(*g_player.movie, false, false);
  return 1;
}

int32_t Replay(uint32_t = 0, uint32_t = 0) {
  if (g_player.pauseDepth == 0 || --g_player.pauseDepth > 0) return 1;
  if (!g_player.playing || !g_player.movie) return 0;
  Ask(*g_player.movie, true, false);
  return 1;
}

int32_t Size(uint32_t rectAddress, uint32_t) {
  std::array<int32_t, 4> r{};  // left, top, right, bottom
  if (rectAddress == 0 || !ArenaLoad(rectAddress, &r)) r = {};
  g_player.rect = {r[0], r[1], r[2] - r[0], r[3] - r[1]};
  if (!g_player.movie || !g_player.movie->video) return 1;
  Movie &movie = *g_player.movie;
  std::shared_ptr<const VideoPicture> shown;
  {
    std::lock_guard guard(movie.lock);
    movie.rect = g_player.rect;
    shown = movie.shown;
  }
  if (shown) ShowVideo(std::move(shown), g_player.rect);
  return 1;
}

int32_t SetVolume(uint32_t, uint32_t percent) {
  const int32_t v = static_cast<int32_t>(percent);
  g_player.volume = v <= 0 ? kSilentLevel : static_cast<int32_t>(5000 * std::log10(std::min(v, 100) / 100.0));
  if (g_player.movie && g_player.movie->audio) SetSourceVolume(&g_player.movie->source, g_player.volume);
  return 1;
}

// The end of a play; one that decoded nothing is not repeated.
void MovieEnded(uint64_t serial, bool repeatable) {
  Movie *movie = g_player.movie.get();
  if (movie == nullptr || !g_player.playing) return;
  {
    std::lock_guard guard(movie->lock);
    if (serial != movie->serial) return;
  }
  if (g_player.repeat && repeatable) {
    Ask(*movie, true, true);
    return;
  }
  g_player.playing = false;
  Ask(*movie, false, false);
}

struct MovieService {
  uint32_t message;
  int32_t (*run)(uint32_t wParam, uint32_t lParam);
};

constexpr MovieService kMovieServices[] = {
    {1204, Open},
    {1205, Close},
    {1206, Play},
    {1207, Stop},
    {1208, Pause},
    {1209, Replay},
    {1210, [](uint32_t, uint32_t) { return g_player.playing ? 1 : 0; }},
    {1211,
     [](uint32_t flag, uint32_t) {
       g_player.repeat = flag != 0;
       return 1;
     }},
    {1212, Size},
    {1213, SetVolume},
};

// One message per built-in, in built-in order from media_open; kW and kL
// say which argument goes in wParam and lParam (-1: none).
template <int kOffset, int kW, int kL>
uint32_t Send(BuiltinArgs args) {
  return static_cast<uint32_t>(
      SendService(kFirstMessage + kOffset, kW < 0 ? 0 : args.word(kW), kL < 0 ? 0 : args.word(kL)));
}

// clang-format off
const BuiltinBinding kMovieBuiltins[] = {
    {BI_media_open,   Send<0, 0, -1>},   // file
    {BI_media_close,  Send<1, -1, -1>},
    {BI_media_play,   Send<2, -1, -1>},
    {BI_media_stop,   Send<3, -1, -1>},
    {BI_media_pause,  Send<4, -1, -1>},
    {BI_media_replay, Send<5, -1, -1>},
    {BI_media_isplay, Send<6, -1, -1>},
    {BI_media_repeat, Send<7, 0, -1>},   // flag
    {BI_media_size,   Send<8, 0, -1>},   // rect
    {BI_media_setvol, Send<9, -1, 0>},   // volume
};
// clang-format on

}  // namespace

bool RunMovieService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result) {
  for (const MovieService &service : kMovieServices)
    if (service.message == message) {
      *result = service.run(wParam, lParam);
      return true;
    }
  return false;
}

void PauseMovie() { Pause(); }
void ResumeMovie() { Replay(); }
void CloseMovie() { Close(); }

void BindMovieBuiltins() { BindBuiltins(kMovieBuiltins); }

uint64_t MoviePicturesShown() { return g_shown.load(); }
uint64_t MoviePicturesDropped() { return g_dropped.load(); }
