// The debug output window, drawn by us on a software window surface in the
// layout of the old dialog: a list above two push buttons.
#include "platform/debug_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>

#include "platform/text.h"
#include "platform/ui_font.h"

namespace {

constexpr char kTitle[] = "Debug Output";
constexpr int kWidth = 297;
constexpr int kHeight = 211;
constexpr SDL_Rect kList = {8, 8, 281, 158};
constexpr int kFontPixels = 12;  // the dialog's 9-point font at 96 dpi
constexpr int kTextLeft = 2;     // text's distance from the list's inner edge
constexpr int kExtentMargin = 5;
// One wheel notch scrolls three lines vertically or 24 pixels horizontally.
constexpr int kWheelLines = 3;
constexpr int kWheelPixels = 24;
constexpr size_t kMaxLines = 10000;

// 0xRRGGBB
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kListBorder = 0x828790;
constexpr uint32_t kLight = 0xE3E3E3;
constexpr uint32_t kShadow = 0xA0A0A0;
constexpr uint32_t kDarkShadow = 0x696969;

// ClearDebugLines resets the whole struct, so widest and extent go back to 0 there and nowhere
// else. ClampScroll keeps top and scrollX in range.
struct LogList {
  std::deque<std::string> lines;  // UTF-8
  int widest = 0;
  int extent = 0;
  int top = 0;  // first visible line
  int scrollX = 0;
};

// window and canvas are set together by CreateDebugWindow and cleared together by
// DestroyDebugWindow. Painting draws on canvas and blits it, so the drawing code sees one pixel
// format.
struct Window {
  SDL_Window *window = nullptr;
  SDL_Surface *canvas = nullptr;  // ARGB8888, blitted to whatever the window surface is
  int pressed = -1;               // button the mouse went down on
  bool stale = true;              // changed since the last paint
};

LogList g_list;
Window g_window;

// Declared ahead because kButtons names it as an action.
void HideWindow();

struct Button {
  SDL_Rect rect;
  const char *label;  // '&' marks the mnemonic, an ASCII letter
  void (*action)();
};

constexpr Button kButtons[] = {
    {{163, 179, 60, 24}, "クリア(&C)", ClearDebugLines},
    {{229, 179, 60, 24}, "閉じる(&X)", HideWindow},
};
constexpr int kButtonCount = static_cast<int>(std::size(kButtons));

// Made on first use, by the first measure or paint.
UiFont &Font() {
  static UiFont font(kFontPixels);
  return font;
}

// kList shrunk by 1 is {9, 9, 279, 156}, the area inside its border.
SDL_Rect Shrink(const SDL_Rect &r, int by) { return {r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }

int InnerListWidth() { return Shrink(kList, 1).w; }

// A list never scrolls past its last full page: asked to show a line at the
// top, it stops once the last line is at the bottom.
void ClampScroll() {
  // The max calls guard against a zero line height and a zero row count. With 15-pixel lines, 156
  // / 15 gives 10 rows, so 25 lines give a lastTop of 15.
  int rows = std::max(1, Shrink(kList, 1).h / std::max(1, Font().LineHeight()));
  int lastTop = std::max(0, static_cast<int>(g_list.lines.size()) - rows);
  g_list.top = std::clamp(g_list.top, 0, lastTop);
  // scrollX stops where the extent's right end meets the list's inner right edge; an extent
  // narrower than 279 keeps it at 0.
  g_list.scrollX = std::clamp(g_list.scrollX, 0, std::max(0, g_list.extent - InnerListWidth()));
}

// Colours are given as 0xRRGGBB, so the alpha byte is set to make the ARGB8888 pixel opaque.
void Fill(const SDL_Rect &r, uint32_t rgb) { SDL_FillRect(g_window.canvas, &r, 0xFF000000 | rgb); }

// Top and left are drawn first, so the top-right and bottom-left corners take the bottomRight
// colour.
void Frame(const SDL_Rect &r, uint32_t topLeft, uint32_t bottomRight) {
  Fill({r.x, r.y, r.w, 1}, topLeft);
  Fill({r.x, r.y, 1, r.h}, topLeft);
  Fill({r.x, r.y + r.h - 1, r.w, 1}, bottomRight);
  Fill({r.x + r.w - 1, r.y, 1, r.h}, bottomRight);
}

// Steps down r.y rows of pitch bytes, then r.x 32-bit pixels along the row.
PixelView CanvasView(const SDL_Rect &r) {
  SDL_Surface *canvas = g_window.canvas;
  auto *row = static_cast<uint8_t *>(canvas->pixels) + static_cast<ptrdiff_t>(r.y) * canvas->pitch;
  return {reinterpret_cast<uint32_t *>(row) + r.x, r.w, r.h, canvas->pitch};
}

void PaintList() {
  Fill(kList, kWhite);
  Frame(kList, kListBorder, kListBorder);
  PixelView view = CanvasView(Shrink(kList, 1));
  int lineHeight = Font().LineHeight();
  int count = static_cast<int>(g_list.lines.size());
  // Stops at the last line or once a row would start below the view; x moves left by scrollX, so
  // horizontal scrolling shifts the text.
  for (int i = g_list.top, y = 0; i < count && y < view.height; ++i, y += lineHeight) {
    Font().Draw(view, kTextLeft - g_list.scrollX, y, g_list.lines[i], kText);
  }
}

void PaintButton(const Button &button, bool down) {
  const SDL_Rect &r = button.rect;
  Fill(r, kFace);
  // Pressed, the light and dark edges swap and the label moves one pixel right and down.
  if (down) {
    Frame(r, kDarkShadow, kWhite);
    Frame(Shrink(r, 1), kShadow, kLight);
  } else {
    Frame(r, kWhite, kDarkShadow);
    Frame(Shrink(r, 1), kLight, kShadow);
  }
  std::string_view label = button.label;
  size_t mark = label.find('&');
  // The '&' is dropped: "クリア(&C)" becomes "クリア(C)", and mark is now the byte index of the mnemonic
  // letter.
  std::string text = std::string(label.substr(0, mark)) + std::string(label.substr(mark + 1));
  UiFont &font = Font();
  int shift = down ? 1 : 0;
  int x = r.x + (r.w - font.Measure(text)) / 2 + shift;
  int top = r.y + (r.h - font.LineHeight()) / 2 + shift;
  // The label is positioned in window coordinates, so it is drawn through a view of the whole
  // canvas.
  font.Draw(CanvasView({0, 0, kWidth, kHeight}), x, top, text, kText);
  int underlineX = x + font.Measure(std::string_view(text).substr(0, mark));
  // The underline is one pixel below the ascent and as wide as the single-byte mnemonic letter.
  Fill({underlineX, top + font.Ascent() + 1, font.Measure(std::string_view(text).substr(mark, 1)), 1}, kText);
}

void Paint() {
  SDL_Surface *screen = SDL_GetWindowSurface(g_window.window);
  // Returning here leaves stale set, so RedrawDebugWindow tries again.
  if (!screen) return;
  Fill({0, 0, kWidth, kHeight}, kFace);
  PaintList();
  for (int i = 0; i < kButtonCount; ++i) PaintButton(kButtons[i], i == g_window.pressed);
  SDL_BlitSurface(g_window.canvas, nullptr, screen, nullptr);
  SDL_UpdateWindowSurface(g_window.window);
  g_window.stale = false;
}

void PaintIfShown() {
  if (DebugWindowShown()) Paint();
}

void HideWindow() {
  // Clears the press, so a button held down when the window hid is not drawn pressed when it shows
  // again.
  g_window.pressed = -1;
  if (g_window.window) SDL_HideWindow(g_window.window);
}

SDL_Keycode MnemonicKey(const Button &button) {
  const char *mark = std::strchr(button.label, '&');
  // Setting bit 0x20 turns an ASCII upper-case letter into lower case: 'C' (0x43) becomes 'c'
  // (0x63).
  return static_cast<SDL_Keycode>(mark[1] | 0x20);  // SDL's letter keys are the lower-case letters
}

int ButtonAt(int x, int y) {
  SDL_Point point = {x, y};
  for (int i = 0; i < kButtonCount; ++i) {
    if (SDL_PointInRect(&point, &kButtons[i].rect)) return i;
  }
  return -1;
}

void OnWindowEvent(const SDL_WindowEvent &event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      // The close box only hides; DestroyDebugWindow is what removes the window.
      HideWindow();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      g_window.pressed = -1;  // the button's release may go to another window
      PaintIfShown();
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      PaintIfShown();
      break;
    default:
      break;
  }
}

void OnKeyDown(const SDL_KeyboardEvent &event, bool *f8) {
  // Repeats are ignored, so holding F8 toggles only once.
  if (event.repeat) return;
  if (event.keysym.sym == SDLK_F8) {
    if (f8) *f8 = true;
    return;
  }
  // Plain letters are the mnemonics; a Ctrl or GUI chord such as Ctrl+C does not press a button.
  if (event.keysym.mod & (KMOD_CTRL | KMOD_GUI)) return;
  for (const Button &button : kButtons) {
    if (event.keysym.sym == MnemonicKey(button)) {
      button.action();
      PaintIfShown();
      return;
    }
  }
}

// A button acts when the left button goes down and comes up on it.
void OnMouseButton(const SDL_MouseButtonEvent &event) {
  if (event.button != SDL_BUTTON_LEFT) return;
  int hit = ButtonAt(event.x, event.y);
  if (event.type == SDL_MOUSEBUTTONDOWN) {
    g_window.pressed = hit;
  } else {
    // The press is reset even when the release lands elsewhere; a release with no press (-1) does
    // nothing.
    int pressed = std::exchange(g_window.pressed, -1);
    if (pressed >= 0 && pressed == hit) kButtons[pressed].action();
  }
  PaintIfShown();
}

void OnWheel(const SDL_MouseWheelEvent &event) {
  SDL_Point point = {event.mouseX, event.mouseY};
  if (!SDL_PointInRect(&point, &kList)) return;
  int sign = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  // SDL counts y positive for scrolling away from the user, so one notch toward the user (y = -1)
  // gives down = 1, and top grows by 3. Shift swaps the axes, so the vertical wheel scrolls
  // horizontally.
  int down = -event.y * sign;
  int right = event.x * sign;
  if (SDL_GetModState() & KMOD_SHIFT) std::swap(down, right);
  g_list.top += down * kWheelLines;
  g_list.scrollX += right * kWheelPixels;
  ClampScroll();
  PaintIfShown();
}

Uint32 EventWindowId(const SDL_Event &event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    default:
      // Returning 0 lets events of other types never match the debug window's id.
      return 0;  // no window has id 0
  }
}

}  // namespace

bool CreateDebugWindow() {
  // Calling it again while the window exists changes nothing.
  if (g_window.window) return true;
  SDL_Window *window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
  if (!window) return false;
  SDL_Surface *canvas = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) {
    SDL_DestroyWindow(window);
    return false;
  }
  // The rest of Window takes its defaults: nothing pressed, stale set.
  g_window = {window, canvas};
  return true;
}

void DestroyDebugWindow() {
  if (!g_window.window) return;
  SDL_FreeSurface(g_window.canvas);
  SDL_DestroyWindow(g_window.window);
  // g_list is left as it is, so the lines survive destruction and a new window shows them.
  g_window = {};
}

bool DebugWindowExists() { return g_window.window != nullptr; }

void AppendDebugLine(std::string_view cp932) {
  std::string line = Cp932ToUtf8(cp932);
  int width = Font().Measure(line);
  // The extent only grows, so a later narrower line leaves it unchanged.
  if (width > g_list.widest) {
    g_list.widest = width;
    g_list.extent = width + kExtentMargin;
  }
  g_list.lines.push_back(std::move(line));
  // Dropping the oldest line after the push keeps at most kMaxLines.
  if (g_list.lines.size() > kMaxLines) g_list.lines.pop_front();
  // ClampScroll pulls top back to the last full page: 25 lines in 10 rows give a top of 15. With
  // fewer lines than rows, top becomes 0.
  g_list.top = static_cast<int>(g_list.lines.size()) - 1;
  ClampScroll();
  g_window.stale = true;
}

void ClearDebugLines() {
  // Clearing lines, extent and scroll together keeps them consistent; the window is repainted
  // later by RedrawDebugWindow.
  g_list = {};
  g_window.stale = true;
}

int DebugLineCount() { return static_cast<int>(g_list.lines.size()); }
int DebugHorizontalExtent() { return g_list.extent; }

void ToggleDebugWindow() {
  // Does nothing without a window.
  if (!g_window.window) return;
  if (DebugWindowShown()) {
    HideWindow();
  } else {
    SDL_ShowWindow(g_window.window);
    // Showing paints at once rather than waiting for the stale flag.
    Paint();
  }
}

bool DebugWindowShown() { return g_window.window && (SDL_GetWindowFlags(g_window.window) & SDL_WINDOW_SHOWN) != 0; }

bool HandleDebugWindowEvent(const void *sdlEvent, bool *f8) {
  const SDL_Event &event = *static_cast<const SDL_Event *>(sdlEvent);
  // Events for other windows return false, so the caller handles them itself.
  if (!g_window.window || EventWindowId(event) != SDL_GetWindowID(g_window.window)) return false;
  switch (event.type) {
    case SDL_WINDOWEVENT:
      OnWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
      OnKeyDown(event.key, f8);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      OnMouseButton(event.button);
      break;
    case SDL_MOUSEWHEEL:
      OnWheel(event.wheel);
      break;
    default:
      break;  // its other input is nobody's
  }
  return true;
}

void RedrawDebugWindow() {
  // While the window is hidden, stale stays set.
  if (g_window.stale && DebugWindowShown()) Paint();
}
