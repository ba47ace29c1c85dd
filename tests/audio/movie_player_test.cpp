// Movies without a device: clips made by the ffmpeg program at test time
// (movie_clip.h: red, green, then blue seconds over a tone), played
// through the service messages while the test pulls the mixer, which is the
// movie's clock. The pictures land in the video rectangle of the headless
// frame with the aspect kept; the tone reaches the mix; pause, stop, repeat,
// volume, the end of the movie, and files that are broken or hold nothing.
#include "audio/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "builtin_call.h"
#include "movie_clip.h"
#include "files/fast_file.h"
#include "platform/message_box.h"
#include "platform/presentation.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "temp_folder.h"
#include "vm/arena.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;
constexpr int32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kGrey = 0x404040, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr int kPlainFiles = 2;

enum : uint32_t { kOpen = 1204, kClose, kPlay, kStop, kPause, kReplay, kIsPlay, kRepeat, kSize, kSetVol };

struct Clip {
  const char *file;
  std::vector<std::string> codecs;
};

const Clip kClips[] = {
    {"clip.mpg", {"-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2"}},
    {"clip.webm", {"-c:v", "libvpx", "-b:v", "1M", "-c:a", "libvorbis"}},
    {"clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
};

bool MakeClip(const Clip &clip, const std::string &scale = "") {
  std::string why;
  const bool made = MakeColourClip(clip.file, clip.codecs, &why, scale);
  EXPECT_TRUE(made) << why;
  return made;
}

bool Near(uint32_t seen, uint32_t expected) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((seen >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 40)
      return false;
  return true;
}

double Goertzel(const std::vector<float> &out, size_t from, size_t to, double hertz) {
  const double c = 2 * std::cos(2 * M_PI * hertz / kRate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; i++) {
    const double s = out[2 * i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double Rms(const std::vector<float> &out, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += out[2 * i] * out[2 * i];
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(to - from, 1)));
}

std::string g_boxText;
int32_t KeepText(std::string_view text, std::string_view, uint32_t) {
  g_boxText = text;
  return 1;
}

int32_t Service(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
  int32_t result = -1;
  EXPECT_TRUE(RunMovieService(message, wParam, lParam, &result));
  return result;
}

class MoviePlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetMixerRate(kRate);
    SetMasterVolume(0);
    OpenPresentation({kWidth, kHeight, false, false});
  }
  static void TearDownTestSuite() { ClosePresentation(); }

  void SetUp() override {
    SetFileSources(kPlainFiles);
    BeginServing(nullptr);
    SetMessageBoxPresenter(KeepText);
    std::lock_guard lock(DisplayLock());
    const FramePixels frame = FrameMemory();
    for (int32_t y = 0; y < kHeight; y++) std::fill_n(frame.Row(y), kWidth, kGrey);
  }
  void TearDown() override {
    Service(kClose);
    Service(kRepeat, 0);
    Service(kSetVol, 0, 100);
    Service(kSize, 0);
    RunQueuedRequests();
    EndServing();
    SetMessageBoxPresenter(nullptr);
    ArenaFree(rect_);
    for (uint32_t name : names_) ArenaFree(name);
  }

  uint32_t Name(const std::string &file) { return names_.emplace_back(ScriptString(file)); }

  // The video rectangle: left, top, right, bottom.
  void Place(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t r[4] = {left, top, right, bottom};
    ArenaStore(rect_, r);
    EXPECT_EQ(Service(kSize, rect_), 1);
  }

  // Movie time goes on: the mixer is pulled 10 ms at a time, a few times
  // faster than real time, so the decoding thread keeps ahead of it.
  void Advance(double seconds) {
    for (int n = static_cast<int>(seconds * 100); n > 0; n--) {
      const size_t at = sound_.size();
      sound_.resize(at + 2 * kBlock);
      MixFrames(sound_.data() + at, kBlock);
      RunQueuedRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The movie's clock starts once its thread has a picture and sound ready;
  // the first picture is shown when its time comes.
  void WaitForFirstPicture(uint64_t shownBefore) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (MoviePicturesShown() == shownBefore && std::chrono::steady_clock::now() < deadline) Advance(0.01);
    ASSERT_GT(MoviePicturesShown(), shownBefore);
  }

  static uint32_t Pixel(int32_t x, int32_t y) {
    std::vector<uint32_t> pixels;
    int32_t w, h;
    if (!CopyFrame(&pixels, &w, &h)) return 0xFFFFFFFF;
    return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
  }

  // The thread shows what is due soon after the clock got there.
  static bool Shows(int32_t x, int32_t y, uint32_t colour) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Near(Pixel(x, y), colour) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Near(Pixel(x, y), colour);
  }

  void Play() {
    const uint64_t shown = MoviePicturesShown();
    ASSERT_EQ(Service(kPlay), 1);
    sound_.clear();
    WaitForFirstPicture(shown);
  }

  TempFolder folder_{"tamris-movie", TempFolder::kCurrent};
  uint32_t rect_ = ArenaAlloc(16, true, ArenaOwner::Host);
  std::vector<uint32_t> names_;
  std::vector<float> sound_;
};

// Each codec's clip, in a rectangle wider than its aspect: the picture
// centred in it on black, its colours at their seconds, the frame around
// untouched, the tone in the mix, and the end of the movie ending the play.
TEST_F(MoviePlayerTest, ShowsEachSecondsColourInTheRectangleWithItsTone) {
  for (const Clip &clip : kClips) {
    SCOPED_TRACE(clip.file);
    ASSERT_TRUE(MakeClip(clip));
    Place(40, 30, 140, 90);  // 100x60: the 4:3 picture is 80x60 from x = 50
    ASSERT_EQ(Service(kOpen, Name(clip.file)), 1);
    EXPECT_EQ(Service(kIsPlay), 0);
    Play();
    EXPECT_EQ(Service(kIsPlay), 1);
    Advance(0.5);
    EXPECT_TRUE(Shows(90, 60, kRed)) << std::hex << Pixel(90, 60);
    EXPECT_EQ(Pixel(45, 60), 0u) << "the bar beside the picture is black";
    EXPECT_EQ(Pixel(20, 20), kGrey) << "the frame outside the rectangle";
    Advance(1.0);
    EXPECT_TRUE(Shows(90, 60, kGreen)) << std::hex << Pixel(90, 60);
    Advance(1.0);
    EXPECT_TRUE(Shows(51, 31, kBlue)) << std::hex << Pixel(51, 31);
    const size_t from = kRate / 5, to = 2 * kRate;
    EXPECT_GT(Rms(sound_, from, to), 0.2);
    EXPECT_GT(Goertzel(sound_, from, to, 440), 1000 * Goertzel(sound_, from, to, 660));
    Advance(1.0);
    EXPECT_EQ(Service(kIsPlay), 0) << "the movie ended";
    EXPECT_TRUE(Shows(90, 60, kBlue)) << "its last picture stays";
    EXPECT_EQ(Service(kClose), 1);
    EXPECT_TRUE(Shows(90, 60, kGrey)) << "closing uncovers the frame";
  }
}

// Paused, the picture and the sound stand; replayed, both go on from there.
// A second pause nests.
TEST_F(MoviePlayerTest, PauseHoldsPictureAndSound) {
  ASSERT_TRUE(MakeClip(kClips[0]));
  ASSERT_EQ(Service(kOpen, Name("clip.mpg")), 1);
  Play();
  Advance(0.6);
  EXPECT_EQ(Service(kPause), 1);
  EXPECT_EQ(Service(kPause), 1);
  size_t at = sound_.size() / 2;
  Advance(1.0);
  EXPECT_LT(Rms(sound_, at + kRate / 10, sound_.size() / 2), 1e-4) << "silent while paused";
  EXPECT_TRUE(Shows(kWidth / 2, kHeight / 2, kRed));
  EXPECT_EQ(Service(kReplay), 1);
  EXPECT_EQ(Service(kIsPlay), 1);
  Advance(0.2);
  EXPECT_TRUE(Shows(kWidth / 2, kHeight / 2, kRed)) << "still paused once";
  EXPECT_EQ(Service(kReplay), 1);
  at = sound_.size() / 2;
  Advance(0.6);
  EXPECT_GT(Rms(sound_, at + kRate / 10, sound_.size() / 2), 0.2);
  EXPECT_TRUE(Shows(kWidth / 2, kHeight / 2, kGreen)) << "1.2 s of movie time";
}

// With repeat on, the end goes back to the start and plays on.
TEST_F(MoviePlayerTest, RepeatPlaysFromTheStartAgain) {
  ASSERT_TRUE(MakeClip(kClips[1]));
  ASSERT_EQ(Service(kOpen, Name("clip.webm")), 1);
  EXPECT_EQ(Service(kRepeat, 1), 1);
  Play();
  Advance(2.5);
  EXPECT_TRUE(Shows(kWidth / 2, kHeight / 2, kBlue));
  Advance(1.0);
  EXPECT_EQ(Service(kIsPlay), 1);
  Advance(0.2);
  EXPECT_TRUE(Shows(kWidth / 2, kHeight / 2, kRed)) << "the start again";
}

// media_setvol in percent: 50 is -15.05 dB, 0 silence, above 100 full;
// media_stop mutes and media_play brings the volume back.
TEST_F(MoviePlayerTest, VolumeStopAndPlayAgain) {
  ASSERT_TRUE(MakeClip(kClips[0]));
  ASSERT_EQ(Service(kOpen, Name("clip.mpg")), 1);
  Play();
  Advance(0.5);
  const double full = Rms(sound_, kRate / 5, sound_.size() / 2);
  struct Case {
    uint32_t percent;
    double ratio;
  } const cases[] = {{50, std::pow(10, -1505 / 2000.0)}, {0, 0}, {200, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(Service(kSetVol, 0, c.percent), 1);
    Advance(0.1);
    const size_t at = sound_.size() / 2;
    Advance(0.2);
    EXPECT_NEAR(Rms(sound_, at, sound_.size() / 2) / full, c.ratio, 0.02);
  }
  std::thread mixer([&] {
    // media_stop waits until its mute is heard.
    std::vector<float> block(2 * kBlock);
    for (int i = 0; i < 100; i++) {
      MixFrames(block.data(), kBlock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(Service(kStop), 1);
  mixer.join();
  EXPECT_EQ(Service(kIsPlay), 0);
  Play();
  Advance(0.5);
  EXPECT_GT(Rms(sound_, kRate / 5, sound_.size() / 2), 0.9 * full) << "the volume is back";
}

// Pause and replay answer as the nesting pause says without a play.
TEST_F(MoviePlayerTest, PauseAndReplayWithoutAPlay) {
  EXPECT_EQ(Service(kPause), 0) << "no movie";
  EXPECT_EQ(Service(kReplay), 0);
  EXPECT_EQ(Service(kPlay), 0);
  EXPECT_EQ(Service(kStop), 0);
  EXPECT_EQ(Service(kClose), 1);
  ASSERT_TRUE(MakeClip(kClips[0]));
  ASSERT_EQ(Service(kOpen, Name("clip.mpg")), 1);
  EXPECT_EQ(Service(kPause), 0) << "opened, not playing";
  EXPECT_EQ(Service(kReplay), 0);
  EXPECT_EQ(Service(kReplay), 1) << "no pause left";
}

// Files that hold nothing playable fail to open with the message; broken and
// odd ones play what they can and end.
TEST_F(MoviePlayerTest, BrokenAndOddFiles) {
  ASSERT_TRUE(MakeClip(kClips[2]));
  std::ofstream("text.mp4") << "not a movie at all\n";
  std::ifstream whole("clip.mp4", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
  std::ofstream("cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream("head.mp4", std::ios::binary) << bytes.substr(0, 64);
  for (const char *file : {"missing.mp4", "text.mp4", "head.mp4"}) {
    SCOPED_TRACE(file);
    g_boxText.clear();
    EXPECT_EQ(Service(kOpen, Name(file)), 0);
    EXPECT_EQ(g_boxText, Cp932("レンダーファイルのオープンに失敗しました。"));
    EXPECT_EQ(Service(kPlay), 0);
  }
  const Clip tiny{"tiny.webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}};
  ASSERT_TRUE(MakeClip(tiny, ",scale=1:1"));
  for (const char *file : {"cut.mp4", "tiny.webm"}) {
    SCOPED_TRACE(file);
    if (Service(kOpen, Name(file)) == 0) continue;
    ASSERT_EQ(Service(kPlay), 1);
    for (int i = 0; i < 50 && Service(kIsPlay) == 1; i++) Advance(0.1);
    EXPECT_EQ(Service(kIsPlay), 0) << "the play ends";
  }
}

}  // namespace
