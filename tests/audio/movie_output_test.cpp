// What a player sees and hears of a movie, through the whole runtime: a
// script plays a clip made by ffmpeg (movie_clip.h) headless, where its
// tone reaches SDL's disk audio and the play ends with the clip; and in a
// window of a private X server, where its colours follow each other in the
// video rectangle, and go on playing, scaled, after a switch to full screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "movie_clip.h"
#include "script_runner.h"
#include "temp_folder.h"
#include "x_server.h"

namespace fs = std::filesystem;

namespace {

constexpr char kTitle[] = "movie";
constexpr double kRate = 48000;

std::string Joined(const ScriptRun &run) {
  std::string text;
  for (const std::string &line : run.lines) text += line + "\n";
  return text;
}

bool Near(uint32_t seen, uint32_t expected) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((seen >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 48)
      return false;
  return true;
}

class MovieOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "demo");
    fs::copy_file(TAMRIS_SDK_HEADER, folder_ / "demo" / "tamris.h");
    std::ofstream(folder_ / "demo.cfg") << "[General]\nFileSystem=3\nMultiInstance=1\nTitle=" << kTitle
                                        << "\n[Screen]\nWidth=160\nHeight=120\n";
    std::string why;
    ASSERT_TRUE(MakeColourClip((folder_ / "clip.mpg").string(), {"-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2"},
                               &why))
        << why;
  }

  void Write(const std::string &script) { std::ofstream(folder_ / "demo" / "main.c") << script; }

  TempFolder temp_{"tamris-movie-output"};
  const fs::path folder_ = temp_.path();
};

TEST_F(MovieOutputTest, PlaysToItsEndWithItsSound) {
  Write(R"(#include "tamris.h"
void main()
{
    int tenths;
    if (!media_open("clip.mpg")) { log_out("not opened"); return; }
    media_play();
    for (tenths = 0; media_isplay() && tenths < 100; tenths++) sleep(100);
    log_out("ended after %d tenths", tenths);
    media_close();
    exit();
}
)");
  const fs::path capture = folder_ / "capture.raw";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  const ScriptRun run = RunScript(folder_.string(), "demo\\main.c", {}, {}, 30);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(run.status, 0) << Joined(run);
  int tenths = 0;
  for (const std::string &line : run.lines) std::sscanf(line.c_str(), "ended after %d tenths", &tenths);
  EXPECT_GE(tenths, 28) << Joined(run);
  EXPECT_LE(tenths, 36);
  // The tone's cycles in the left channel of what SDL was given.
  std::ifstream in(capture, std::ios::binary);
  std::vector<float> left;
  float pair[2];
  while (in.read(reinterpret_cast<char *>(pair), sizeof pair)) left.push_back(pair[0]);
  size_t loud = 0, from = 0, to = 0;
  for (size_t i = 0; i < left.size(); i++)
    if (std::abs(left[i]) > 0.3) {
      if (loud++ == 0) from = i;
      to = i;
    }
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from + 1; i <= to; i++)
    if (left[i - 1] < 0 && left[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  EXPECT_GT(loud / kRate, 1.0) << "seconds of the tone near its peaks";
  ASSERT_GT(crossings, 100u);
  EXPECT_NEAR((crossings - 1) * kRate / static_cast<double>(last - first), 440, 5);
}

TEST_F(MovieOutputTest, TheWindowShowsTheMovieAlsoInFullScreen) {
  if (WindowsHangUnderSanitizer()) GTEST_SKIP() << "windows under AddressSanitizer: see x_server.h";
  XServer x(640, 480, true);
  if (!x.running()) GTEST_SKIP() << x.why();
  setenv("DISPLAY", x.display().c_str(), 1);
  Write(R"(#include "tamris.h"
void main()
{
    int r[4];
    r[0] = 40; r[1] = 30; r[2] = 140; r[3] = 90;
    media_size(r);
    media_repeat(1);
    if (!media_open("clip.mpg")) { log_out("not opened"); return; }
    media_play();
    while (!file_check("fullscreen")) sleep(10);
    log_out("full screen %d", setsystem("fullscreen", 1));
    while (!file_check("grabbed")) sleep(10);
    log_out("still playing %d", media_isplay());
    exit();
}
)");
  ScriptRun run;
  std::thread game([&] { run = RunScript(folder_.string(), "demo\\main.c", {}, {}, 60); });
  // The colours of the picture's centre, in the order they come; a window
  // of 160x120 shows the 80x60 picture from (50, 30), full screen four
  // times as large.
  auto seenInTurn = [&](int32_t width, int32_t x0, int32_t y0) {
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    int next = -1;
    int changes = 0;
    Picture seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (changes < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!x.Grab(kTitle, &seen) || seen.width != width) continue;
      for (int c = 0; c < 3; c++)
        if (Near(seen.At(x0, y0), colours[c]) && c != next) {
          EXPECT_TRUE(next < 0 || c == (next + 1) % 3) << "colour " << c << " after " << next;
          next = c;
          changes++;
        }
      EXPECT_EQ(seen.At(x0 - width * 45 / 160, y0) & 0xFFFFFF, 0u) << "the bar left of the picture";
    }
    return changes;
  };
  EXPECT_GE(seenInTurn(160, 90, 60), 4) << "red, green, blue and on in the window";
  std::ofstream(folder_ / "fullscreen");
  EXPECT_GE(seenInTurn(640, 360, 240), 4) << "and in full screen";
  std::ofstream(folder_ / "grabbed");
  game.join();
  unsetenv("DISPLAY");
  EXPECT_EQ(run.status, 0) << Joined(run);
  EXPECT_EQ(Joined(run), "full screen 1\nstill playing 1\n");
}

}  // namespace
