// The frame window and the UI thread's event loop.
//
// The host sees the window through this header only: it asks for a window,
// answers what the window reports through FrameHandlers, and runs the loop.
// Positions and sizes are the client area's, in desktop pixels. Behind it is
// the backend chosen at start-up (backend.h): on SDL a window on the desktop;
// headless no window at all, where the loop only serves the service queue and
// every window call does nothing. Window calls belong to the UI thread;
// script threads reach them through the service queue.
#pragma once

#include <cstdint>
#include <string_view>

struct FrameRect {
  int32_t left, top, width, height;
};

struct FramePlacement {
  std::string_view caption;  // CP932
  FrameRect bounds;          // client area; left/top ignored when centred
  bool centred;
  bool resizable;
  int32_t minWidth, minHeight;  // client limits while sizing; 0: none
  int32_t maxWidth, maxHeight;
  bool debugWindow;  // also the Debug Output window (debug_window.h), hidden until F8
};

// What the window reports, on the UI thread. Mouse buttons: 0 left, 1 right,
// 2 middle. Keys come as Windows virtual-key codes.
struct FrameHandlers {
  void (*close)();                // close box or a quit request of the desktop
  void (*activate)(bool active);  // the application gained or lost the focus
  void (*mouseButton)(int button, bool down, bool doubleClick);
  void (*wheel)(int32_t delta);          // 120 per notch, away from the user positive
  void (*text)(std::string_view cp932);  // typed characters, control keys as their codes
  void (*key)(int virtualKey, bool down, bool alt);
  void (*moved)(int32_t left, int32_t top);
  void (*resized)(int32_t width, int32_t height);
  void (*tick)();  // about every 10 ms
};

// Whether the frame is a window a player sees and acts in: true on SDL, from
// the start (before the window opens), false headless. Without one nobody is
// there to close the session or insert a disc, and a second start of the game
// finds no window to raise.
bool FrameHasWindow();

// Opens the desktop (SDL video and joysticks). False when there is no desktop
// to open.
bool OpenDesktop();
// Opens the window, hidden until ShowFrame. False when it cannot be made.
bool OpenFrame(const FramePlacement &placement);
void ShowFrame();
void CloseFrame();  // and the desktop
// Why the desktop or the window could not be opened.
const char *DesktopError();

// Usable desktop area of the display the frame is on (the first display
// before); empty without a desktop.
FrameRect DesktopBounds();

// The desktop's display mode, as a game asks for it: the full size of the
// display the frame is on and its bits per pixel.
struct DesktopMode {
  int32_t width, height, depth;
};
// Any thread (it asks the UI thread). False without a desktop, or while no UI
// thread serves.
bool ReadDesktopMode(DesktopMode *mode);

void SetFrameCaption(std::string_view cp932);
void SetFrameClientSize(int32_t width, int32_t height);
bool SetFrameFullScreen(bool on);
bool FrameFullScreen();
void RaiseFrame();

// The cursor over the client area: shown or not, confined to a client
// rectangle (null frees it), moved to a client point.
void ShowFrameCursor(bool shown);
void ConfineFrameCursor(const FrameRect *client);
void WarpFrameCursor(int32_t x, int32_t y);
// Last cursor position over the client area.
void FrameCursor(int32_t *x, int32_t *y);
// Buttons held anywhere: bit 0 left, 1 right, 2 middle, 3 the fourth.
uint32_t HeldMouseButtons();
// Movement and wheel since the previous call.
void TakeMouseMotion(int32_t *dx, int32_t *dy, int32_t *dz);

// The keyboard state a game reads, in either layout of key_tables.h, with the
// mouse buttons held; all up without a desktop.
void ReadFrameKeyboard(bool directInput, uint8_t state[256]);

// Joystick number 0..3 as attached; raw axes -32768..32767, button i as bit
// i. False when no joystick has that number.
bool ReadJoystick(int number, int32_t *x, int32_t *y, uint32_t *buttons);

// The loop: runs until QuitFrameLoop, serving the service queue; returns the
// code given to QuitFrameLoop.
void SetFrameHandlers(const FrameHandlers &handlers);
int RunFrameLoop();
void QuitFrameLoop(int code);
// Handles every waiting event and request once; for waits on the UI thread.
void PumpFrameEvents();
