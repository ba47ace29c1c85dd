// The frame window on SDL: events to the frame's handlers, the loop's
// waiting, the cursor, mouse, keyboard and joystick reads, the desktop mode,
// and the windows the frame owns (message boxes, the Debug Output window).
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/debug_window.h"
#include "platform/key_tables.h"
#include "platform/message_box.h"
#include "platform/sdl_frame.h"
#include "platform/service_queue.h"
#include "platform/service_tables.h"
#include "platform/text.h"

namespace {

constexpr int kMaxJoysticks = 4;

SDL_Window *g_window = nullptr;
// The event type registered in InitVideo; Wake pushes one from any thread to end
// SDL_WaitEventTimeout early. HandleEvent has no case for it, so ending the wait is its only
// effect.
uint32_t g_wakeEvent = 0;
// The first focus batch can only report a loss, because the application counts as active from the
// start.
bool g_active = true;
bool g_focusMoved = false;  // a focus event arrived since the last look

// Written on the UI thread, read by script threads.
std::atomic<int32_t> g_cursorX{0}, g_cursorY{0};
std::atomic<int32_t> g_motionX{0}, g_motionY{0}, g_motionZ{0};
std::atomic<uint32_t> g_buttons{0};
// A joystick's number is its slot. A removed stick leaves a gap, so the other numbers do not
// shift; a new one fills the lowest free slot.
SDL_Joystick *g_joysticks[kMaxJoysticks] = {};

std::string Utf8(std::string_view cp932) { return Cp932ToUtf8(cp932); }

void Wake() {
  SDL_Event event{};
  event.type = g_wakeEvent;
  SDL_PushEvent(&event);
}

// Keys that type a control character, as the Windows character messages do.
char ControlCharacter(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return '\r';
    case SDLK_BACKSPACE:
      return '\b';
    case SDLK_TAB:
      return '\t';
    case SDLK_ESCAPE:
      return '\x1B';
    default:
      return 0;
  }
}

void TypeText(const char *utf8) {
  std::string text;
  for (const char *p = utf8; *p != '\0';) {
    const char *next = p + 1;
    while ((*next & 0xC0) == 0x80) next++;
    std::string one;
    if (ConvertUtf8ToCp932(std::string_view(p, next - p), &one)) text += one;  // others cannot be typed
    p = next;
  }
  if (!text.empty()) FrameEvents().text(text);
}

int ButtonNumber(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

// With all four slots taken, a further device is not opened. A failed open leaves the slot null.
void OpenJoystick(int device) {
  for (SDL_Joystick *&slot : g_joysticks) {
    if (slot == nullptr) {
      slot = SDL_JoystickOpen(device);
      return;
    }
  }
}

// A removal event carries the instance id, not the device index used to open, hence the match
// through SDL_JoystickInstanceID.
void CloseJoystick(SDL_JoystickID id) {
  for (SDL_Joystick *&slot : g_joysticks) {
    if (slot != nullptr && SDL_JoystickInstanceID(slot) == id) {
      SDL_JoystickClose(slot);
      slot = nullptr;
    }
  }
}

void HandleWindowEvent(const SDL_WindowEvent &event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      FrameEvents().close();
      break;
    case SDL_WINDOWEVENT_MOVED:
      FrameEvents().moved(event.data1, event.data2);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // A size change while minimised is not reported, so the host keeps the size of the last
      // shown window.
      if ((SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED) == 0) FrameEvents().resized(event.data1, event.data2);
      break;
    default:
      break;
  }
}

void HandleEvent(const SDL_Event &event) {
  const FrameHandlers &handlers = FrameEvents();
  // Focus changes are noted before the Debug Output window may consume the event, so moves into or
  // out of it still count.
  if (event.type == SDL_WINDOWEVENT &&
      (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
    g_focusMoved = true;
  bool f8 = false;
  if (DebugWindowExists() && HandleDebugWindowEvent(&event, &f8)) {
    // F8 pressed in the Debug Output window still reaches the host as a key-down.
    if (f8) handlers.key(kVirtualKeyF8, true, false);
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      handlers.close();
      break;
    case SDL_WINDOWEVENT:
      // Events of other windows, such as the Debug Output window, take no part here.
      if (event.window.windowID != SDL_GetWindowID(g_window)) break;
      HandleWindowEvent(event.window);
      HandlePresentationEvent(event);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      HandlePresentationEvent(event);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = event.type == SDL_KEYDOWN;
      int key = VirtualKeyOfScancode(event.key.keysym.scancode);
      // Scancodes without a virtual key are dropped. A control character follows its key-down, as
      // a character message follows the key message.
      if (key != 0) handlers.key(key, down, (event.key.keysym.mod & KMOD_ALT) != 0);
      char control = down ? ControlCharacter(event.key.keysym.sym) : 0;
      if (control != 0) handlers.text(std::string_view(&control, 1));
      break;
    }
    case SDL_TEXTINPUT:
      TypeText(event.text.text);
      break;
    case SDL_MOUSEMOTION:
      g_cursorX.store(event.motion.x);
      g_cursorY.store(event.motion.y);
      // Relative motion accumulates until TakeMotion takes it.
      g_motionX += event.motion.xrel;
      g_motionY += event.motion.yrel;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      // X1 sets bit 3 of the held mask only; it has no button number, so no mouseButton call.
      // Other unnumbered buttons get bit 0 and change nothing.
      uint32_t bit = event.button.button == SDL_BUTTON_X1 ? 8 : 0;
      int number = ButtonNumber(event.button.button);
      if (number >= 0) bit = 1u << number;
      if (down)
        g_buttons |= bit;
      else
        g_buttons &= ~bit;
      // A second click in a row is a double-click, as the desktop counts them.
      if (number >= 0) handlers.mouseButton(number, down, down && event.button.clicks % 2 == 0);
      break;
    }
    case SDL_MOUSEWHEEL: {
      // A flipped wheel is negated so that away from the user stays positive; y 2 gives 240.
      int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      g_motionZ += notches * 120;
      handlers.wheel(notches * 120);
      break;
    }
    case SDL_JOYDEVICEADDED:
      OpenJoystick(event.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      CloseJoystick(event.jdevice.which);
      break;
    default:
      break;
  }
}

// The application is active while one of its windows has the keyboard;
// looked at after each batch with a focus event, so focus moving between
// our windows is no change.
void NoticeActivation() {
  if (!g_focusMoved) return;
  g_focusMoved = false;
  // A null keyboard focus means none of the application's windows has the keyboard.
  bool active = SDL_GetKeyboardFocus() != nullptr;
  if (active == g_active) return;
  g_active = active;
  FrameEvents().activate(active);
}

void HandleWaitingEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  NoticeActivation();
}

void WaitForEvents(uint32_t milliseconds) {
  SDL_Event event;
  // Only the first event is waited for; the rest are drained without waiting.
  if (SDL_WaitEventTimeout(&event, static_cast<int>(milliseconds))) HandleEvent(event);
  HandleWaitingEvents();
}

struct ButtonText {
  MessageBoxResult result;
  const char *label;  // UTF-8
};

constexpr ButtonText kButtonTexts[] = {
    {kBoxResultOk, "OK"},        {kBoxResultCancel, "キャンセル"}, {kBoxResultAbort, "中止(&A)"},
    {kBoxResultRetry, "再試行"}, {kBoxResultIgnore, "無視(&I)"},   {kBoxResultYes, "はい"},
    {kBoxResultNo, "いいえ"},
};

// Each button comes from DefaultBoxResult for the set in the low four bits with default index i
// from bit 8. A result equal to the previous one ends the list, giving one to three buttons.
int32_t ShowSdlBox(std::string_view text, std::string_view caption, uint32_t style) {
  std::string utf8Text = Utf8(text), utf8Caption = Utf8(caption);
  SDL_MessageBoxButtonData buttons[3];
  int count = 0;
  const int32_t defaultResult = DefaultBoxResult(style), dismissResult = DismissBoxResult(style);
  for (int i = 0; i < 3; i++) {
    int32_t result = DefaultBoxResult((style & 0xF) | (static_cast<uint32_t>(i) << 8));
    if (i > 0 && result == buttons[count - 1].buttonid) break;  // a set of fewer buttons
    uint32_t flags = result == defaultResult ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    if (result == dismissResult) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    const char *label = "OK";
    for (const ButtonText &b : kButtonTexts)
      if (b.result == result) label = b.label;
    buttons[count++] = {flags, result, label};
  }
  // The icon nibble picks the SDL kind: stop is an error, exclamation a warning, anything else
  // information.
  uint32_t icon = style & 0xF0;
  uint32_t flags = icon == kBoxIconStop          ? SDL_MESSAGEBOX_ERROR
                   : icon == kBoxIconExclamation ? SDL_MESSAGEBOX_WARNING
                                                 : SDL_MESSAGEBOX_INFORMATION;
  SDL_MessageBoxData data{flags, g_window, utf8Caption.c_str(), utf8Text.c_str(), count, buttons, nullptr};
  // A box that cannot be shown takes its default button; one closed without
  // a choice (SDL cannot keep it open) answers as Windows does, or with its
  // default button where Windows would not have let it close.
  int pressed = 0;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return defaultResult;
  // SDL reports a box closed without a button as -1; pressed can also stay 0.
  if (pressed <= 0) return dismissResult != 0 ? dismissResult : defaultResult;
  return pressed;
}

int32_t PresentOnFrame(std::string_view text, std::string_view caption, uint32_t style) {
  std::string t(text), c(caption);
  return RunOnUiThread([&] { return ShowSdlBox(t, c, style); });
}

bool InitVideo() {
  // SDL installs no signal handlers of its own, and joystick events keep arriving while the window
  // is in the background.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) return false;
  g_wakeEvent = SDL_RegisterEvents(1);
  return true;
}

void QuitVideo();

bool CreateFrame(const FramePlacement &placement) {
  // The window is created hidden and shown only by ShowFrame, after the host has finished setting
  // it up.
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (placement.resizable) flags |= SDL_WINDOW_RESIZABLE;
  int x = placement.centred ? SDL_WINDOWPOS_CENTERED : placement.bounds.left;
  int y = placement.centred ? SDL_WINDOWPOS_CENTERED : placement.bounds.top;
  g_window =
      SDL_CreateWindow(Utf8(placement.caption).c_str(), x, y, placement.bounds.width, placement.bounds.height, flags);
  if (g_window == nullptr) {
    // A failed window also closes the whole desktop through SDL_Quit, so OpenDesktop must run
    // again before another try.
    QuitVideo();
    return false;
  }
  // A limit is applied only when its width is positive; its height goes with it.
  if (placement.minWidth > 0) SDL_SetWindowMinimumSize(g_window, placement.minWidth, placement.minHeight);
  if (placement.maxWidth > 0) SDL_SetWindowMaximumSize(g_window, placement.maxWidth, placement.maxHeight);
  // Text input must be started for SDL_TEXTINPUT events to arrive; from here on, message boxes go
  // through PresentOnFrame.
  SDL_StartTextInput();
  SetMessageBoxPresenter(PresentOnFrame);
  // Without its window the log still works, so a failure here is no failure.
  if (placement.debugWindow) CreateDebugWindow();
  return true;
}

void ShowWindow() {
  if (g_window == nullptr) return;
  SDL_ShowWindow(g_window);
  SDL_RaiseWindow(g_window);
}

void QuitVideo() {
  // Everything that uses SDL is torn down first, and SDL_Quit comes last.
  kSdlPresentation.close();
  SetMessageBoxPresenter(nullptr);
  DestroyDebugWindow();
  for (SDL_Joystick *&slot : g_joysticks) {
    if (slot != nullptr) SDL_JoystickClose(slot);
    slot = nullptr;
  }
  if (g_window != nullptr) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_Quit();
}

const char *LastError() { return SDL_GetError(); }

FrameRect UsableBounds() {
  SDL_Rect bounds{0, 0, 0, 0};
  // A negative display index (error) falls back to display 0, as does having no window.
  int display = g_window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(g_window)) : 0;
  SDL_GetDisplayUsableBounds(display, &bounds);
  return {bounds.x, bounds.y, bounds.w, bounds.h};
}

// The display whose bounds hold the origin of the frame's usable desktop.
int FrameDisplay() {
  // The usable area leaves out task bars, but its origin still lies within its display's full
  // bounds; display 0 is the fallback.
  FrameRect usable = UsableBounds();
  SDL_Point origin{usable.left, usable.top};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&origin, &bounds)) return i;
  }
  return 0;
}

bool ReadDisplayMode(DesktopMode *mode) {
  DesktopMode found{};
  // The lambda runs on the UI thread and reports 1 or 0; found is copied out only on success.
  int32_t read = RunOnUiThread([&] {
    SDL_DisplayMode sdl;
    if (SDL_GetDesktopDisplayMode(FrameDisplay(), &sdl) != 0) return 0;
    // Bytes, not bits: a 32-bit desktop without alpha counts 24 bits in SDL.
    found = {sdl.w, sdl.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(sdl.format) * 8)};
    return 1;
  });
  if (read != 0) *mode = found;
  return read != 0;
}

void SetCaption(std::string_view cp932) {
  if (g_window != nullptr) SDL_SetWindowTitle(g_window, Utf8(cp932).c_str());
}

void SetClientSize(int32_t width, int32_t height) {
  if (g_window != nullptr) SDL_SetWindowSize(g_window, width, height);
}

bool SetFullScreen(bool on) {
  if (g_window == nullptr) return false;
  // The desktop kind of full screen covers the display at its current resolution without a mode
  // change.
  return SDL_SetWindowFullscreen(g_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool FullScreen() { return g_window != nullptr && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

void Raise() {
  if (g_window == nullptr) return;
  if (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(g_window);
  SDL_RaiseWindow(g_window);
}

void ShowCursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void ConfineCursor(const FrameRect *client) {
  if (g_window == nullptr) return;
  if (client == nullptr) {
    SDL_SetWindowMouseRect(g_window, nullptr);
    return;
  }
  SDL_Rect rect{client->left, client->top, client->width, client->height};
  SDL_SetWindowMouseRect(g_window, &rect);
}

void WarpCursor(int32_t x, int32_t y) {
  if (g_window == nullptr) return;
  SDL_WarpMouseInWindow(g_window, x, y);
  // The stored position changes at once, so Cursor returns the target before any motion event
  // arrives.
  g_cursorX.store(x);
  g_cursorY.store(y);
}

void Cursor(int32_t *x, int32_t *y) {
  *x = g_cursorX.load();
  *y = g_cursorY.load();
}

uint32_t HeldButtons() { return g_buttons.load(); }

void TakeMotion(int32_t *dx, int32_t *dy, int32_t *dz) {
  *dx = g_motionX.exchange(0);
  *dy = g_motionY.exchange(0);
  *dz = g_motionZ.exchange(0);
}

void ReadKeyboard(bool directInput, uint8_t state[256]) { ReadKeyboardState(directInput, g_buttons.load(), state); }

bool ReadStick(int number, int32_t *x, int32_t *y, uint32_t *buttons) {
  if (number < 0 || number >= kMaxJoysticks || g_joysticks[number] == nullptr) return false;
  SDL_Joystick *stick = g_joysticks[number];
  *x = SDL_JoystickGetAxis(stick, 0);
  *y = SDL_JoystickGetAxis(stick, 1);
  *buttons = 0;
  // Only the first 32 buttons fit the mask.
  int count = std::min(SDL_JoystickNumButtons(stick), 32);
  for (int i = 0; i < count; i++)
    if (SDL_JoystickGetButton(stick, i)) *buttons |= 1u << i;
  return true;
}

}  // namespace

// Null before CreateFrame succeeds and after QuitVideo.
SDL_Window *SdlFrameWindow() { return g_window; }

constinit const FrameService kSdlFrame = {
    .window = true,
    .openDesktop = InitVideo,
    .openFrame = CreateFrame,
    .showFrame = ShowWindow,
    .closeFrame = QuitVideo,
    .desktopError = LastError,
    .desktopBounds = UsableBounds,
    .readDesktopMode = ReadDisplayMode,
    .setCaption = SetCaption,
    .setClientSize = SetClientSize,
    .setFullScreen = SetFullScreen,
    .fullScreen = FullScreen,
    .raise = Raise,
    .showCursor = ShowCursor,
    .confineCursor = ConfineCursor,
    .warpCursor = WarpCursor,
    .cursor = Cursor,
    .heldButtons = HeldButtons,
    .takeMotion = TakeMotion,
    .readKeyboard = ReadKeyboard,
    .readJoystick = ReadStick,
    .wake = Wake,
    .waitForEvents = WaitForEvents,
    .handleEvents = HandleWaitingEvents,
};
