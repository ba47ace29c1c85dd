// The debug output window on SDL's dummy video driver, and the UI face it draws with.
#include "platform/debug_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui_font.h"

namespace {

// Pixel size the tests open UiFont at; the extent and scroll checks compare against a separately
// built UiFont, so their expected numbers only match if the list draws at this same size.
constexpr int kListFontPixels = 12;
// Inside the list's border, and the buttons' centres, in the dialog's layout.
constexpr SDL_Rect kListInside = {9, 9, 279, 156};
// Points the tests press and release on, in window coordinates; both buttons sit below the list's
// inside (y 191 is past 9 + 156), and kInList lies inside kListInside, away from either button.
constexpr SDL_Point kClearButton = {193, 191};
constexpr SDL_Point kCloseButton = {259, 191};
constexpr SDL_Point kInList = {100, 60};

// The window keeps its SDL handle to itself; find it by title. Ids restart at
// 1 with every video initialisation.
SDL_Window *FindDebugWindow() {
  // Scans ids 1 through 99 and returns the first window titled "Debug Output", or nullptr when
  // none carries that title.
  for (Uint32 id = 1; id < 100; ++id) {
    SDL_Window *window = SDL_GetWindowFromID(id);
    if (window && std::string_view(SDL_GetWindowTitle(window)) == "Debug Output") return window;
  }
  return nullptr;
}

class DebugWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // At default priority an SDL_VIDEODRIVER environment setting still wins over this hint, so a
    // run can pick a real driver.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_DEFAULT);
    // Skips instead of failing where video cannot start; a skip in SetUp keeps the test body from
    // running.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    ASSERT_TRUE(CreateDebugWindow());
    window_ = FindDebugWindow();
    ASSERT_NE(window_, nullptr);
    id_ = SDL_GetWindowID(window_);
    // Empties the log so each test starts from no lines; LogWorksWithoutTheWindow shows the log
    // outlives the window, so earlier lines could otherwise be left behind.
    ClearDebugLines();
  }

  void TearDown() override {
    // Runs even after a skipped or failed SetUp, and after a test that already destroyed the
    // window; the SDL_WasInit guard skips the quit when video never started.
    DestroyDebugWindow();
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void Show() {
    // Toggles only while hidden, since a toggle on a shown window would hide it; the assertion
    // catches a toggle that had no effect.
    if (!DebugWindowShown()) ToggleDebugWindow();
    ASSERT_TRUE(DebugWindowShown());
  }

  // Returns whether the window took the event; f8 is an optional out-flag that the Keys test reads
  // to see whether F8 was reported.
  bool Offer(const SDL_Event &event, bool *f8 = nullptr) { return HandleDebugWindowEvent(&event, f8); }

  // A left-button event addressed to the debug window; the state follows the type, so a down event
  // is pressed and an up event released.
  SDL_Event MouseButton(Uint32 type, SDL_Point at) const {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = id_;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = at.x;
    event.button.y = at.y;
    return event;
  }

  // The window id is a parameter so the Keys test can address a key to a window other than the
  // debug window.
  SDL_Event KeyDown(SDL_Keycode key, Uint16 mod, Uint32 window) const {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
  }

  // Pixels of the list that are not white, in its rows [top, top + height).
  int InkInListRows(int top, int height) {
    // Reads the window surface as last painted, so callers redraw, or have an event redraw, before
    // counting.
    SDL_Surface *surface = SDL_GetWindowSurface(window_);
    EXPECT_EQ(surface->format->BytesPerPixel, 4);
    int ink = 0;
    // Clamps to the list's height so a long span counts only rows inside the list; e.g. top 2 *
    // lineHeight with height 156 stops at list row 156.
    int end = std::min(kListInside.h, top + height);
    for (int y = kListInside.y + top; y < kListInside.y + end; ++y) {
      // The pitch is in bytes, so the row address is found in bytes before the cast to 32-bit
      // pixels, which relies on the four bytes per pixel checked above.
      auto *row = reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch);
      for (int x = kListInside.x; x < kListInside.x + kListInside.w; ++x) {
        Uint8 r, g, b;
        // SDL_GetRGB decodes the surface's own channel layout, so the white test holds whatever
        // the pixel order.
        SDL_GetRGB(row[x], surface->format, &r, &g, &b);
        if (r != 255 || g != 255 || b != 255) ++ink;
      }
    }
    return ink;
  }

  SDL_Window *window_ = nullptr;
  Uint32 id_ = 0;
};

TEST_F(DebugWindowTest, StartsHiddenAndToggles) {
  EXPECT_TRUE(DebugWindowExists());
  EXPECT_FALSE(DebugWindowShown());
  ToggleDebugWindow();
  EXPECT_TRUE(DebugWindowShown());
  ToggleDebugWindow();
  EXPECT_FALSE(DebugWindowShown());
}

// After each append the extent must be the widest measured line so far plus 5, so narrower lines
// leave it alone; e.g. after "iii" and "WWWWWW", "ii" keeps Measure("WWWWWW") + 5.
TEST_F(DebugWindowTest, ExtentFollowsOnlyAWiderLine) {
  UiFont font(kListFontPixels);
  if (!font.HasFace()) GTEST_SKIP() << "no font";
  // Lines go to the log as Cp932 returns them and are measured after Cp932ToUtf8, the form
  // UiFont::Measure is given here.
  const char *lines[] = {"iii", "WWWWWW", "ii", Cp932("日本語のログ出力"), "WW"};
  int widest = 0;
  int count = 0;
  for (const char *line : lines) {
    SCOPED_TRACE(Cp932ToUtf8(line));
    AppendDebugLine(line);
    widest = std::max(widest, font.Measure(Cp932ToUtf8(line)));
    EXPECT_EQ(DebugLineCount(), ++count);
    EXPECT_EQ(DebugHorizontalExtent(), widest + 5);
  }
}

TEST_F(DebugWindowTest, ClearForgetsLinesAndTheWidestWidth) {
  // The font is not required: without a face the expected extent is 0, so this test runs either
  // way.
  UiFont font(kListFontPixels);
  AppendDebugLine("a rather long line of debug output");
  ClearDebugLines();
  EXPECT_EQ(DebugLineCount(), 0);
  EXPECT_EQ(DebugHorizontalExtent(), 0);
  AppendDebugLine("ii");
  EXPECT_EQ(DebugLineCount(), 1);
  EXPECT_EQ(DebugHorizontalExtent(), font.HasFace() ? font.Measure("ii") + 5 : 0);
}

TEST_F(DebugWindowTest, KeepsTheNewestTenThousandLines) {
  // Appends 10001 lines, 0 to 10000, one more than the count the log keeps.
  for (int i = 0; i <= 10000; ++i) AppendDebugLine(std::to_string(i));
  EXPECT_EQ(DebugLineCount(), 10000);
}

// A new line scrolls to the top as far as the list goes: lines fill the
// list from the top, and once it is full the newest is the bottom row.
TEST_F(DebugWindowTest, NewLinesScrollIntoViewAndTheWheelScrollsBack) {
  UiFont font(kListFontPixels);
  if (!font.HasFace()) GTEST_SKIP() << "no font";
  Show();
  int lineHeight = font.LineHeight();
  // Whole rows the list shows; e.g. a 15-pixel line height gives 156 / 15 = 10 rows.
  int rows = kListInside.h / lineHeight;
  AppendDebugLine("first");
  AppendDebugLine("second");
  RedrawDebugWindow();
  // With two lines and a list not yet full, row 1 has ink and every row from 2 down stays blank,
  // so nothing has scrolled.
  EXPECT_GT(InkInListRows(lineHeight, lineHeight), 0) << "the second line stays below the first";
  EXPECT_EQ(InkInListRows(2 * lineHeight, kListInside.h), 0);
  // Brings the total to rows + 5 lines, then the empty one makes rows + 6, more than fit, so the
  // list must scroll to keep the newest at the bottom.
  for (int i = 2; i < rows + 5; i++) AppendDebugLine("more");
  AppendDebugLine("");
  RedrawDebugWindow();
  // The newest line is empty, so a blank last row beneath the inked "more" row shows the newest
  // line is at the bottom.
  EXPECT_EQ(InkInListRows((rows - 1) * lineHeight, lineHeight), 0) << "the newest, empty line is the last row";
  EXPECT_GT(InkInListRows((rows - 2) * lineHeight, lineHeight), 0);

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id_;
  wheel.wheel.y = 1;  // towards the older lines
  // The pointer sits inside the list, where the wheel is taken.
  wheel.wheel.mouseX = kInList.x;
  wheel.wheel.mouseY = kInList.y;
  EXPECT_TRUE(Offer(wheel));
  // No RedrawDebugWindow call follows, so handling the wheel event itself repaints the surface
  // read here.
  EXPECT_GT(InkInListRows((rows - 1) * lineHeight, lineHeight), 0) << "an older line took the last row";
}

TEST_F(DebugWindowTest, ButtonsActWhenPressedAndReleasedOnThem) {
  struct Case {
    const char *name;
    SDL_Point press, release;
    bool cleared, shown;
  } cases[] = {
      {"clear", kClearButton, kClearButton, true, true},
      {"close", kCloseButton, kCloseButton, false, false},
      {"pressed on one, released on the other", kClearButton, kCloseButton, false, true},
      {"list", kInList, kInList, false, true},
  };
  // Each case starts from one line and a shown window, since the close case leaves the window
  // hidden.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearDebugLines();
    AppendDebugLine("line");
    Show();
    // Every press and release over the window counts as handled, even on the list, where nothing
    // happens.
    EXPECT_TRUE(Offer(MouseButton(SDL_MOUSEBUTTONDOWN, c.press)));
    EXPECT_TRUE(Offer(MouseButton(SDL_MOUSEBUTTONUP, c.release)));
    EXPECT_EQ(DebugLineCount(), c.cleared ? 0 : 1);
    EXPECT_EQ(DebugWindowShown(), c.shown);
  }
}

// A window-close event hides the window but keeps it, so it can be toggled back.
TEST_F(DebugWindowTest, CloseBoxOnlyHides) {
  Show();
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = id_;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  EXPECT_TRUE(Offer(close));
  EXPECT_FALSE(DebugWindowShown());
  EXPECT_TRUE(DebugWindowExists());
}

// ours picks the target window, handled is Offer's result and f8 the out-flag; C and Alt+C clear,
// Ctrl+C does not, Alt+X hides, and any other key is taken with no effect.
TEST_F(DebugWindowTest, Keys) {
  struct Case {
    const char *name;
    SDL_Keycode key;
    Uint16 mod;
    bool ours;
    bool handled, f8, cleared, shown;
  } cases[] = {
      {"F8", SDLK_F8, KMOD_NONE, true, true, true, false, true},
      {"F8 in another window", SDLK_F8, KMOD_NONE, false, false, false, false, true},
      {"C", SDLK_c, KMOD_NONE, true, true, false, true, true},
      {"Alt+C", SDLK_c, KMOD_LALT, true, true, false, true, true},
      {"Ctrl+C", SDLK_c, KMOD_LCTRL, true, true, false, false, true},
      {"Alt+X", SDLK_x, KMOD_LALT, true, true, false, false, false},
      {"another key", SDLK_a, KMOD_NONE, true, true, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearDebugLines();
    AppendDebugLine("line");
    Show();
    bool f8 = false;
    // id_ + 1 stands for some window other than the debug window.
    EXPECT_EQ(Offer(KeyDown(c.key, c.mod, c.ours ? id_ : id_ + 1), &f8), c.handled);
    EXPECT_EQ(f8, c.f8);
    EXPECT_EQ(DebugLineCount(), c.cleared ? 0 : 1);
    EXPECT_EQ(DebugWindowShown(), c.shown);
  }
}

TEST_F(DebugWindowTest, LogWorksWithoutTheWindow) {
  // Once the window is destroyed, appends still count, while toggling and redrawing change nothing
  // and the window stays unshown.
  DestroyDebugWindow();
  EXPECT_FALSE(DebugWindowExists());
  AppendDebugLine("line");
  ToggleDebugWindow();
  RedrawDebugWindow();
  EXPECT_EQ(DebugLineCount(), 1);
  EXPECT_FALSE(DebugWindowShown());
}

TEST(UiFontTest, WidthsFollowTheText) {
  UiFont font(kListFontPixels);
  if (!font.HasFace()) GTEST_SKIP() << "no font";
  // Empty text measures 0, wider glyphs measure wider, and a line is taller than its ascent.
  EXPECT_EQ(font.Measure(""), 0);
  EXPECT_GT(font.Measure("WWW"), font.Measure("iii"));
  EXPECT_GT(font.Measure("日本語"), 0);
  EXPECT_GT(font.LineHeight(), font.Ascent());
}

// A view inside a larger buffer: drawing across every edge changes pixels
// inside the view only, in shades of the colour over the background.
TEST(UiFontTest, DrawsInsideTheViewOnly) {
  UiFont font(kListFontPixels);
  if (!font.HasFace()) GTEST_SKIP() << "no font";
  // A 64 by 48 buffer holding a 40 by 20 view whose top-left is at (10, 12).
  constexpr int kStride = 64, kRows = 48;
  constexpr SDL_Rect kView = {10, 12, 40, 20};
  constexpr Uint32 kBackground = 0xFFFFFFFF;
  constexpr Uint32 kRed = 0xFF0000;
  std::vector<Uint32> buffer(kStride * kRows, kBackground);
  // The view starts at the view's first pixel inside the buffer; its row pitch is in bytes, 64
  // pixels of 4 bytes each.
  PixelView view = {&buffer[kView.y * kStride + kView.x], kView.w, kView.h, kStride * 4};
  // The origins push the text across the view's top-left corner, its right edge, its left edge and
  // its top edge.
  SDL_Point origins[] = {{-7, -6}, {30, 12}, {-3, 10}, {25, -5}};
  for (SDL_Point origin : origins) font.Draw(view, origin.x, origin.y, "WgjÅ日本", kRed);

  int inked = 0;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kStride; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      Uint32 pixel = buffer[y * kStride + x];
      SDL_Point point = {x, y};
      // Anything outside the view must still be the background; one stray pixel ends the test.
      if (!SDL_PointInRect(&point, &kView)) {
        ASSERT_EQ(pixel, kBackground);
      } else if (pixel != kBackground) {
        ++inked;
        EXPECT_EQ(pixel & 0xFFFF0000, 0xFFFF0000u);    // alpha kept, red stays full
        EXPECT_EQ((pixel >> 8) & 0xFF, pixel & 0xFF);  // green and blue fade together
      }
    }
  }
  EXPECT_GT(inked, 0);
  // At least one pixel is exactly opaque red, the full-coverage colour.
  EXPECT_NE(std::find(buffer.begin(), buffer.end(), 0xFF000000 | kRed), buffer.end());  // full coverage is the colour
}

}  // namespace
