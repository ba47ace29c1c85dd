// The frame window's side of the host: placement and sizing, what the
// window's events do (mouse counters, the character ring, activation and
// the pause, full screen, F8, closing), and the state the input built-ins read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/frame_window.h"

inline constexpr int kRingSize = 512;

// Written on the UI thread, read by script threads without a lock.
struct FrameInput {
  std::atomic<uint32_t> held{0};  // bit 0 left, 1 right, 2 middle
  std::atomic<int32_t> presses[3] = {};
  std::atomic<int32_t> doubleClicks[3] = {};
  std::atomic<int32_t> wheel{0};
  uint8_t ring[kRingSize] = {};
  std::atomic<uint32_t> ringWrite{0}, ringRead{0};
};

extern FrameInput Input;

// Client size as it is now, also in full screen.
extern std::atomic<int32_t> ClientWidth, ClientHeight;

// The frame's first bounds from the configuration and the desktop, and its
// Debug Output window in debug mode; stores the chosen size and position as
// the saved ones.
FramePlacement PlaceFrame(std::string_view caption, FrameRect desktop);

// The client size a sizing of (width, height) ends with: at least half the
// virtual screen, and with a fixed aspect ratio the height that width calls for.
void KeepAspect(int32_t *width, int32_t *height);

// The rectangle of the client area that shows the virtual screen: all of it,
// or the centred part of the screen's aspect when the aspect is fixed.
FrameRect ViewRect();

// The events of a new window, and the close and start requests; no close
// is under way yet.
FrameHandlers FrameEventHandlers();
void AppendTyped(std::string_view bytes);
void MouseButton(int button, bool down, bool doubleClick);
void Activate(bool active);
bool SwitchFullScreen(bool on);

// The close box: asks first when Confirmation is set, then shuts the
// session and the devices down and ends the loop. A close in progress is not
// repeated.
void RequestClose();

// caption.
void BindFrameBuiltins();

// Pause and resume sequences of the focus pause (also around a full-screen
// switch of the plain display).
void PauseSession();
void ResumeSession();
