// What a player sees: the view page a script shows with update, in a window
// of a real X server (renderer, software renderer, window surface) and in a
// headless screenshot, for every page depth; full screen with the aspect
// kept; a resize making the next update take the whole page; a lost
// renderer made again with the picture kept.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/backend.h"
#include "platform/frame_window.h"
#include "platform/presentation.h"
#include "platform/service_queue.h"
#include "script_runner.h"
#include "temp_folder.h"
#include "x_server.h"

namespace fs = std::filesystem;

namespace {

constexpr char kTitle[] = "display test";
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kYellow = 0xFFFF00;

// gclear's values for the five colours in a page of each depth; 8-bit pages
// use indices 1..5, which the script's palette gives these colours.
struct Depth {
  int bits;
  uint32_t red, green, blue, white, yellow;
};
constexpr Depth kDepths[] = {
    {32, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFF00},
    {24, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00},
    {16, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00},  // packed to 15 bits as they are written
    {8, 1, 2, 3, 4, 5},
};

// Four quadrants and a yellow rectangle over their meeting point, so that a
// picture off by a pixel or a row shows.
Picture Expected(int32_t width, int32_t height) {
  Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      uint32_t c = y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kWhite);
      if (x >= width / 2 - 30 && x < width / 2 + 10 && y >= height / 2 - 20 && y < height / 2 + 5) c = kYellow;
      p.pixels[static_cast<size_t>(y) * width + x] = c;
    }
  }
  return p;
}

std::string Script(const Depth &d, int32_t width, int32_t height) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "#include \"tamris.h\"\n"
                "void fill(int x, int y, int w, int h, int raw)\n"
                "{ int r[4]; r[0] = x; r[1] = y; r[2] = x + w; r[3] = y + h; gclear(0, r, raw); }\n"
                "void main()\n"
                "{\n"
                "    int w, h;\n"
                "    w = %d; h = %d;\n"
                "    pal_set(1, 0xFF0000); pal_set(2, 0x00FF00); pal_set(3, 0x0000FF);\n"
                "    pal_set(4, 0xFFFFFF); pal_set(5, 0xFFFF00); pal_change();\n"
                "    fill(0, 0, w / 2, h / 2, %u); fill(w / 2, 0, w - w / 2, h / 2, %u);\n"
                "    fill(0, h / 2, w / 2, h - h / 2, %u); fill(w / 2, h / 2, w - w / 2, h - h / 2, %u);\n"
                "    fill(w / 2 - 30, h / 2 - 20, 40, 25, %u);\n"
                "    log_out(\"shown %%d\", update(0));\n"
                "    while (!file_check(\"grabbed\")) sleep(10);\n"
                "    exit();\n"
                "}\n",
                width, height, d.red, d.green, d.blue, d.white, d.yellow);
  return text;
}

// Where two pictures differ first, or "" when they are equal.
std::string Joined(const ScriptRun &run) {
  std::string text;
  for (const std::string &line : run.lines) text += line + "\n";
  return text;
}

std::string Difference(const Picture &seen, const Picture &expected) {
  if (seen.width != expected.width || seen.height != expected.height)
    return "size " + std::to_string(seen.width) + "x" + std::to_string(seen.height) + ", expected " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  for (int32_t y = 0; y < seen.height; y++)
    for (int32_t x = 0; x < seen.width; x++)
      if (seen.At(x, y) != expected.At(x, y)) {
        char text[128];
        std::snprintf(text, sizeof text, "(%d, %d) is %06X, expected %06X", x, y, seen.At(x, y), expected.At(x, y));
        return text;
      }
  return "";
}

class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "demo");
    fs::copy_file(TAMRIS_SDK_HEADER, folder_ / "demo" / "tamris.h");
  }

  // The game: a configuration and the script; "grabbed" lets the script end.
  void Prepare(const std::string &configuration, const std::string &script) {
    // MultiInstance: window tests running side by side are all first starts.
    std::ofstream(folder_ / "demo.cfg") << "[General]\nFileSystem=3\nMultiInstance=1\nTitle=" << kTitle << "\n"
                                        << configuration;
    std::ofstream(folder_ / "demo" / "main.c") << script;
  }

  ScriptRun RunHeadless(const fs::path &screenshot) {
    std::ofstream(folder_ / "grabbed");
    return RunScript(folder_.string(), "demo\\main.c", {"--headless", "--screenshot", screenshot.string()});
  }

  // Runs the game in a window of the X server and grabs the window once it
  // shows the expected picture, or at the end of the wait (long: a loaded
  // machine starts a GL renderer on a software rasteriser slowly).
  Picture RunWindowed(const XServer &x, const Picture &expected, ScriptRun *run) {
    fs::remove(folder_ / "grabbed");
    std::thread game([&] { *run = RunScript(folder_.string(), "demo\\main.c", {}, {}, 30); });
    Picture seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (x.Grab(kTitle, &seen) && Difference(seen, expected).empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ofstream(folder_ / "grabbed");
    game.join();
    return seen;
  }

  // Runs the game and expects its window to show the picture, and the game
  // to end well.
  void ExpectWindowShows(const XServer &x, const Picture &expected) {
    ScriptRun run;
    const Picture seen = RunWindowed(x, expected, &run);
    EXPECT_EQ(run.status, 0) << Joined(run);
    EXPECT_EQ(Difference(seen, expected), "") << Joined(run);
  }

  void TearDown() override { unsetenv("DISPLAY"); }

  TempFolder temp_{"tamris-display"};
  const fs::path folder_ = temp_.path();
};

TEST_F(DisplayTest, TheScreenshotIsTheViewPageAtEveryDepth) {
  const Picture expected = Expected(320, 240);
  for (const Depth &d : kDepths) {
    SCOPED_TRACE(d.bits);
    Prepare("[Screen]\nWidth=320\nHeight=240\nDepth=" + std::to_string(d.bits) + "\n", Script(d, 320, 240));
    const fs::path shot = folder_ / "shot.png";
    ScriptRun run = RunHeadless(shot);
    ASSERT_EQ(run.status, 0);
    Picture seen;
    ASSERT_TRUE(ReadPngPicture(shot.string(), &seen));
    EXPECT_EQ(Difference(seen, expected), "");
  }
}

// Each way of drawing, at each depth, shows exactly the headless screenshot.
TEST_F(DisplayTest, TheWindowShowsWhatTheScreenshotShows) {
  if (WindowsHangUnderSanitizer()) GTEST_SKIP() << "windows under AddressSanitizer: see x_server.h";
  XServer x(1024, 768);
  if (!x.running()) GTEST_SKIP() << x.why();
  setenv("DISPLAY", x.display().c_str(), 1);
  struct Way {
    const char *name;
    const char *direct3D;
    const char *driver;  // SDL_RENDER_DRIVER; null: SDL's choice
  } const ways[] = {{"renderer", "1", nullptr}, {"software renderer", "1", "software"}, {"window surface", "0", nullptr}};
  const Picture expected = Expected(320, 240);
  for (const Way &way : ways) {
    if (way.driver != nullptr)
      setenv("SDL_RENDER_DRIVER", way.driver, 1);
    else
      unsetenv("SDL_RENDER_DRIVER");
    for (const Depth &d : kDepths) {
      SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(d.bits) + "-bit");
      Prepare("[Screen]\nWidth=320\nHeight=240\nDepth=" + std::to_string(d.bits) + "\n[System]\nDirect3D=" +
                  way.direct3D + "\n",
              Script(d, 320, 240));
      Picture shot;
      ASSERT_EQ(RunHeadless(folder_ / "shot.png").status, 0);
      ASSERT_TRUE(ReadPngPicture((folder_ / "shot.png").string(), &shot));
      ScriptRun run;
      const Picture seen = RunWindowed(x, expected, &run);
      EXPECT_EQ(run.status, 0) << Joined(run);
      EXPECT_EQ(Difference(seen, shot), "") << Joined(run);
    }
  }
  unsetenv("SDL_RENDER_DRIVER");
}

// A 1280x720 page on a 1280x1024 screen in full screen: the whole window,
// black above and below, the page 1:1 from row 152.
TEST_F(DisplayTest, FullScreenKeepsTheAspectOnBlack) {
  if (WindowsHangUnderSanitizer()) GTEST_SKIP() << "windows under AddressSanitizer: see x_server.h";
  XServer x(1280, 1024, true);
  if (!x.running()) GTEST_SKIP() << x.why();
  setenv("DISPLAY", x.display().c_str(), 1);
  Prepare("[Screen]\nWidth=1280\nHeight=720\nDepth=32\nFullScreen=1\nFixedAspectRatio=1\n",
          Script(kDepths[0], 1280, 720));
  Picture expected{1280, 1024, std::vector<uint32_t>(1280 * 1024, 0)};
  const Picture page = Expected(1280, 720);
  std::copy(page.pixels.begin(), page.pixels.end(), expected.pixels.begin() + 152 * 1280);
  ExpectWindowShows(x, expected);
}

// After a resize (here into full screen) even an update of one pixel shows
// the whole page as it is now.
TEST_F(DisplayTest, AfterAResizeTheNextUpdateTakesTheWholePage) {
  if (WindowsHangUnderSanitizer()) GTEST_SKIP() << "windows under AddressSanitizer: see x_server.h";
  XServer x(1280, 1024, true);
  if (!x.running()) GTEST_SKIP() << x.why();
  setenv("DISPLAY", x.display().c_str(), 1);
  Prepare("[Screen]\nWidth=320\nHeight=240\nDepth=32\nFixedAspectRatio=1\n",
          "#include \"tamris.h\"\n"
          "void main()\n"
          "{\n"
          "    int r[4];\n"
          "    gclear(0, 0, 0xFFFF0000); update(0);\n"
          "    gclear(0, 0, 0xFF00FF00);\n"
          "    setsystem(\"fullscreen\", 1);\n"
          "    sleep(500);\n"
          "    r[0] = 0; r[1] = 0; r[2] = 1; r[3] = 1;\n"
          "    log_out(\"shown %d\", update(r));\n"
          "    while (!file_check(\"grabbed\")) sleep(10);\n"
          "    exit();\n"
          "}\n");
  // 320x240 on 1280x1024 keeps 4:3: 1280x960 from row 32.
  Picture expected{1280, 1024, std::vector<uint32_t>(1280 * 1024, 0)};
  std::fill(expected.pixels.begin() + 32 * 1280, expected.pixels.begin() + 992 * 1280, kGreen);
  ExpectWindowShows(x, expected);
}

// The presentation in this process: SDL reports the renderer's device lost
// (as after a driver reset); the renderer and its texture are made again
// and the window still shows the picture, drawn from the new texture with
// no new update, and the next update is told to take the whole page.
TEST_F(DisplayTest, ALostRendererIsMadeAgainWithThePicture) {
  if (WindowsHangUnderSanitizer()) GTEST_SKIP() << "windows under AddressSanitizer: see x_server.h";
  XServer x(640, 480);
  if (!x.running()) GTEST_SKIP() << x.why();
  setenv("DISPLAY", x.display().c_str(), 1);
  ChooseBackend(Backend::Sdl);
  ASSERT_TRUE(OpenDesktop()) << DesktopError();
  ASSERT_TRUE(OpenFrame({kTitle, {0, 0, 320, 240}, true, false, 0, 0, 0, 0, false})) << DesktopError();
  BeginServing(nullptr);
  ASSERT_TRUE(OpenPresentation({320, 240, true, false}));
  ShowFrame();
  const Picture expected = Expected(320, 240);
  {
    std::lock_guard lock(DisplayLock());
    const FramePixels frame = FrameMemory();
    for (int32_t y = 0; y < 240; y++) std::copy_n(&expected.pixels[y * 320], 320, frame.Row(y));
    PresentFrame();
  }
  // Pumps the window's events until it shows the picture or time is up.
  const auto shows = [&] {
    Picture seen;
    for (int i = 0; i < 200; i++) {
      PumpFrameEvents();
      if (x.Grab(kTitle, &seen) && Difference(seen, expected).empty()) return std::string();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "the window shows " + Difference(seen, expected);
  };
  ASSERT_EQ(shows(), "");
  {
    std::lock_guard lock(DisplayLock());
    TakeFullRefresh();
  }
  SDL_Event lost{};
  lost.type = SDL_RENDER_DEVICE_RESET;
  ASSERT_EQ(SDL_PushEvent(&lost), 1);
  EXPECT_EQ(shows(), "");
  {
    std::lock_guard lock(DisplayLock());
    EXPECT_TRUE(TakeFullRefresh());
  }
  ClosePresentation();
  EndServing();
  CloseFrame();
}

}  // namespace
