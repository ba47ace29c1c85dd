// The frame's side of input, sizing, the focus pause and the clocks, in
// process: events go in through the frame's handlers, built-ins read them out.
#include "host/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "audio/sound_channels.h"
#include "builtin_call.h"
#include "host/input.h"
#include "host/services.h"
#include "host/timing.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "temp_folder.h"
#include "vm/arena.h"
#include "vm/dispatch.h"
#include "host/configuration.h"
#include "vm/threads.h"

namespace {

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    Config = HostConfig{};
    BindInputBuiltins();
    BindTimingBuiltins();
    CallBuiltin(BI_key_init, {});
  }
  void TearDown() override {
    Config = HostConfig{};
    ConfigureSubsystems();
    ApplicationActive.store(1);
    PauseState.store(1);
    CurrentContext = nullptr;
  }
};

int32_t KeyGet() { return static_cast<int32_t>(CallBuiltin(BI_key_get, {})); }

TEST_F(FrameTest, FullRingKeepsTheNewest511Characters) {
  std::string typed;
  for (int i = 0; i < 513; i++) typed += static_cast<char>('A' + i % 26);
  AppendTyped(typed);
  std::string read;
  for (int32_t c; (c = KeyGet()) != 0;) read += static_cast<char>(c);
  EXPECT_EQ(read, typed.substr(2));
  EXPECT_EQ(KeyGet(), 0);
}

TEST_F(FrameTest, TypedDoubleByteCharacterComesBackAsSignedBytes) {
  AppendTyped("\x82\xA0x");  // あ, then x
  EXPECT_EQ(KeyGet(), -126);
  EXPECT_EQ(KeyGet(), -96);
  EXPECT_EQ(KeyGet(), 'x');
  AppendTyped("y");
  CallBuiltin(BI_key_init, {});
  EXPECT_EQ(KeyGet(), 0);
}

// getpoint's record as the script sees it: x, y, wheel, buttons.
struct Point {
  int32_t x, y, wheel;
  uint32_t buttons;
};

Point GetPoint(int thread) {
  VmContext context{};
  context.threadNumber = thread;
  CurrentContext = &context;
  uint32_t record = ArenaAlloc(16, true);
  CallBuiltin(BI_getpoint, {record});
  CurrentContext = &context;
  Point p{};
  ArenaLoad(record, &p.x);
  ArenaLoad(record + 4, &p.y);
  ArenaLoad(record + 8, &p.wheel);
  ArenaLoad(record + 12, &p.buttons);
  ArenaFree(record);
  CurrentContext = nullptr;
  return p;
}

// Each thread sees a press, a double-click and wheel turns once, since its
// own previous call; a double-click also counts as a press.
TEST_F(FrameTest, EachThreadSeesAClickOnce) {
  GetPoint(0);
  GetPoint(1);
  MouseButton(0, true, false);
  MouseButton(0, false, false);
  MouseButton(2, true, true);
  Input.wheel += 240;
  for (int thread : {0, 1}) {
    Point p = GetPoint(thread);
    EXPECT_EQ(p.buttons, (1u << 16) | (1u << 18) | (1u << 26) | 4u) << thread;
    EXPECT_EQ(p.wheel, 240);
    p = GetPoint(thread);
    EXPECT_EQ(p.buttons, 4u) << "only the held middle button is left";
    EXPECT_EQ(p.wheel, 0);
  }
  MouseButton(2, false, false);
}

TEST_F(FrameTest, InactiveApplicationReadsNothing) {
  ApplicationActive.store(0);
  Point p = GetPoint(0);
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, -1);
  EXPECT_EQ(p.buttons, 0u);
  uint32_t keys = ArenaAlloc(256, false);
  std::memset(ArenaSpan(keys, 256), 0x55, 256);
  EXPECT_EQ(CallBuiltin(BI_getkey, {keys}), 0u);
  const uint8_t *state = ArenaSpan(keys, 256);
  EXPECT_TRUE(std::all_of(state, state + 256, [](uint8_t b) { return b == 0; }));
  ArenaFree(keys);
}

TEST_F(FrameTest, SizingKeepsTheScreensAspect) {
  Config.width = 640;
  Config.height = 480;
  struct Case {
    int32_t width, height, keptWidth, keptHeight;
  } const cases[] = {
      {800, 500, 800, 600}, {1280, 1000, 1280, 960},
      {319, 900, 320, 240},  // below half the screen snaps to exactly half
      {900, 200, 320, 240}, {320, 240, 320, 240},
  };
  for (const Case &c : cases) {
    int32_t w = c.width, h = c.height;
    KeepAspect(&w, &h);
    EXPECT_EQ(w, c.keptWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.keptHeight) << c.width << "x" << c.height;
  }
}

TEST_F(FrameTest, PlacementRestoresSavedBoundsWithinTheDesktop) {
  const FrameRect desktop{0, 0, 1920, 1080};
  struct Case {
    int32_t resize, left, top, width, height;
    FrameRect expected;
    bool centred;
  } const cases[] = {
      {0, 0, 0, 0, 0, {320, 180, 1280, 720}, true},             // nothing saved: centred
      {0, 100, 50, 900, 500, {100, 50, 1280, 720}, false},      // fixed size keeps the position only
      {1, 100, 50, 900, 500, {100, 50, 900, 500}, false},       // resizable: the saved size too
      {1, 100, 50, 300, 100, {100, 50, 640, 360}, false},       // at least half the screen
      {1, 0, 0, 4000, 3000, {0, 0, 1920, 1080}, false},         // at most the desktop
      {1, -899, 2000, 900, 500, {-899, 290, 900, 500}, false},  // wholly below: only that edge centred
      {1, -900, 10, 900, 500, {510, 10, 900, 500}, false},      // ends at the left edge: centred
  };
  for (const Case &c : cases) {
    Config = HostConfig{};
    Config.resize = c.resize;
    Config.windowLeft = c.left;
    Config.windowTop = c.top;
    Config.windowWidth = c.width;
    Config.windowHeight = c.height;
    FramePlacement placement = PlaceFrame("", desktop);
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    EXPECT_EQ(placement.bounds.left, c.expected.left);
    EXPECT_EQ(placement.bounds.top, c.expected.top);
    EXPECT_EQ(placement.bounds.width, c.expected.width);
    EXPECT_EQ(placement.bounds.height, c.expected.height);
    EXPECT_EQ(placement.minWidth, 640);
    EXPECT_EQ(Config.windowWidth, c.expected.width) << "the chosen size becomes the saved one";
  }
}

uint32_t GetCount(uint32_t counter) { return CallBuiltin(BI_getcount, {counter}); }

// With GlobalFocus 0 losing the focus freezes the counters and suspends every
// thread slot once, however many activations arrive; regaining it undoes both.
TEST_F(FrameTest, FocusPauseFreezesCountersAndThreadsOnce) {
  Config.globalFocus = 0;
  ConfigureSubsystems();
  EXPECT_EQ(CallBuiltin(BI_setcount, {5, 1000}), 1u);
  Activate(false);
  Activate(false);
  EXPECT_EQ(ApplicationActive.load(), 0);
  EXPECT_EQ(ScriptThreads[7].suspendCount.load(), 1);
  uint32_t frozen = GetCount(5);
  SleepMilliseconds(20);
  EXPECT_EQ(GetCount(5), frozen);
  EXPECT_GE(frozen, 1000u);
  Activate(true);
  Activate(true);
  EXPECT_EQ(ScriptThreads[7].suspendCount.load(), 0);
  SleepMilliseconds(20);
  EXPECT_GT(GetCount(5), frozen);
}

// A sound playing when the focus goes pauses with the game only under
// GlobalSound 0, and plays on when the focus returns; a movie always pauses.
TEST_F(FrameTest, FocusPausesSoundsOnlyWithoutGlobalSoundAndMoviesAlways) {
  TempFolder folder("tamris-focus", TempFolder::kCurrent);
  {
    // One second of 8-bit silence at 8 kHz.
    std::ofstream wav("quiet.wav", std::ios::binary);
    const uint32_t header[] = {0x46464952, 36 + 8000, 0x45564157, 0x20746D66, 16, 0x00010001, 8000, 8000, 0x00080001,
                               0x61746164, 8000};
    wav.write(reinterpret_cast<const char *>(header), sizeof header);
    wav << std::string(8000, '\x80');
  }
  const uint32_t name = ArenaAlloc(16, true);
  std::memcpy(ArenaSpan(name, 16), "quiet.wav", 10);
  for (int32_t globalSound : {0, 1}) {
    SCOPED_TRACE(globalSound);
    Config.globalFocus = 0;
    Config.globalSound = globalSound;
    Config.fileSystem = 3;
    ConfigureSubsystems();
    ASSERT_TRUE(OpenMixer());
    StartSound(globalSound != 0);
    EXPECT_EQ(RunService(1164, 0, name), 1);
    EXPECT_EQ(RunService(1167, 0, 1), 1);
    Activate(false);
    EXPECT_EQ(RunService(1181, 0, 0), globalSound);
    Activate(true);
    EXPECT_EQ(RunService(1181, 0, 0), 1);
    EndSound();
    CloseMixer();
  }
  // The movie player takes its pause level whatever GlobalSound says: a
  // script's media_pause then finds one (1 although nothing plays), and the
  // focus coming back leaves its own to be undone (0: nothing plays).
  for (int32_t globalSound : {0, 1}) {
    SCOPED_TRACE(globalSound);
    Config.globalSound = globalSound;
    ASSERT_EQ(RunService(1204, name, 0), 1);
    Activate(false);
    EXPECT_EQ(RunService(1208, 0, 0), 1);
    Activate(true);
    EXPECT_EQ(RunService(1209, 0, 0), 0);
    EXPECT_EQ(RunService(1205, 0, 0), 1);
  }
  ArenaFree(name);
}

TEST_F(FrameTest, CountersOutsideTheTableReadZero) {
  for (uint32_t counter : {257u, 0xFFFFFFFFu}) {
    EXPECT_EQ(CallBuiltin(BI_setcount, {counter, 5}), 0u);
    EXPECT_EQ(GetCount(counter), 0u);
  }
  EXPECT_EQ(CallBuiltin(BI_setcount, {256, 0}), 1u);
}

// The first call opens a one-second window; the next window's first call
// reports how many calls the previous one counted.
TEST_F(FrameTest, FpsCountsTheCallsOfThePreviousSecond) {
  for (int i = 0; i < 5; i++) EXPECT_EQ(CallBuiltin(BI_fps, {}), 0u);
  SleepMilliseconds(1100);
  EXPECT_EQ(CallBuiltin(BI_fps, {}), 4u);
  EXPECT_EQ(CallBuiltin(BI_fps, {}), 4u);
}

int g_asked = 0;

int32_t AnswerCancel(std::string_view text, std::string_view, uint32_t style) {
  g_asked++;
  EXPECT_EQ(text, "\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48");  // 終了しますか？
  EXPECT_EQ(style, kBoxOkCancel | kBoxIconQuestion);
  EXPECT_EQ(ApplicationActive.load(), 0) << "input reads nothing while the box is open";
  return kBoxResultCancel;
}

// Cancel leaves the session as it was, and the next close asks again.
TEST_F(FrameTest, CancelledCloseChangesNothing) {
  SetMessageBoxPresenter(AnswerCancel);
  testing::internal::CaptureStderr();
  RequestClose();
  RequestClose();
  testing::internal::GetCapturedStderr();
  SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(g_asked, 2);
  EXPECT_EQ(ApplicationActive.load(), 1);
}

TEST_F(FrameTest, ServicesNotBuiltAnswerZero) {
  for (uint32_t message : {1124u, 1144u, 1204u, 1234u, 9999u})
    EXPECT_EQ(RunService(message, 1, 1), 0) << message;
}

TEST_F(FrameTest, JoystickAxesScaleWithAMiddleDeadZone) {
  struct Case {
    int32_t raw, scaled;
  } const cases[] = {
      {-32768, -1000}, {32767, 1000}, {0, 0}, {-16384, 0}, {16382, 0}, {-24576, -500}, {24576, 500},
  };
  for (const Case &c : cases) EXPECT_EQ(ScaleJoystickAxis(c.raw), c.scaled) << c.raw;
}

}  // namespace
