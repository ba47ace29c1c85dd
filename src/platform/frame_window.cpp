// The frame window's shared part: the handlers a backend reports to, the
// loop around the service queue, and every other call forwarded to the
// chosen backend (frame_window_sdl.cpp, frame_window_headless.cpp).
#include "platform/frame_window.h"

#include <atomic>

#include "platform/service_queue.h"
#include "platform/service_tables.h"

namespace {

// The longest each wait lasts before requests are served and the tick handler runs.
constexpr uint32_t kTickMilliseconds = 10;

void NoClose() {}
void NoActivate(bool) {}
void NoMouseButton(int, bool, bool) {}
void NoWheel(int32_t) {}
void NoText(std::string_view) {}
void NoKey(int, bool, bool) {}
void NoPoint(int32_t, int32_t) {}

// Every handler starts as a do-nothing function, so a backend can report before SetFrameHandlers
// without a null call. close and tick share one, and moved and resized share another, by
// signature.
FrameHandlers g_handlers{NoClose, NoActivate, NoMouseButton, NoWheel, NoText, NoKey, NoPoint, NoPoint, NoClose};

std::atomic<bool> g_quit{false};
int g_exitCode = 0;

// Every forwarding call below goes through the backend table that Chosen.frame points at.
const FrameService &Frame() { return *Chosen.frame; }

}  // namespace

const FrameHandlers &FrameEvents() { return g_handlers; }

bool FrameHasWindow() { return Frame().window; }

bool OpenDesktop() {
  // The quit flag is reset so the loop can run again after a later open.
  g_quit.store(false);
  return Frame().openDesktop();
}

bool OpenFrame(const FramePlacement &placement) { return Frame().openFrame(placement); }
void ShowFrame() { Frame().showFrame(); }
void CloseFrame() { Frame().closeFrame(); }
const char *DesktopError() { return Frame().desktopError(); }
FrameRect DesktopBounds() { return Frame().desktopBounds(); }
bool ReadDesktopMode(DesktopMode *mode) { return Frame().readDesktopMode(mode); }

void SetFrameCaption(std::string_view cp932) { Frame().setCaption(cp932); }
void SetFrameClientSize(int32_t width, int32_t height) { Frame().setClientSize(width, height); }
bool SetFrameFullScreen(bool on) { return Frame().setFullScreen(on); }
bool FrameFullScreen() { return Frame().fullScreen(); }
void RaiseFrame() { Frame().raise(); }

void ShowFrameCursor(bool shown) { Frame().showCursor(shown); }
void ConfineFrameCursor(const FrameRect *client) { Frame().confineCursor(client); }
void WarpFrameCursor(int32_t x, int32_t y) { Frame().warpCursor(x, y); }
void FrameCursor(int32_t *x, int32_t *y) { Frame().cursor(x, y); }
uint32_t HeldMouseButtons() { return Frame().heldButtons(); }
void TakeMouseMotion(int32_t *dx, int32_t *dy, int32_t *dz) { Frame().takeMotion(dx, dy, dz); }
void ReadFrameKeyboard(bool directInput, uint8_t state[256]) { Frame().readKeyboard(directInput, state); }

bool ReadJoystick(int number, int32_t *x, int32_t *y, uint32_t *buttons) {
  return Frame().readJoystick(number, x, y, buttons);
}

void SetFrameHandlers(const FrameHandlers &handlers) { g_handlers = handlers; }

int RunFrameLoop() {
  // The backend's wake (null headless) lets a queued request cut a wait short.
  BeginServing(Frame().wake);
  while (!g_quit.load()) {
    Frame().waitForEvents(kTickMilliseconds);
    // Requests are served after each wait and before the tick, so the tick sees their effects.
    RunQueuedRequests();
    g_handlers.tick();
  }
  EndServing();
  return g_exitCode;
}

void QuitFrameLoop(int code) {
  // The plain exit code is written before the atomic store, so the loop that reads true also reads
  // this code.
  g_exitCode = code;
  g_quit.store(true);
}

void PumpFrameEvents() {
  // Unlike the loop, this never waits; it handles only what is already pending.
  Frame().handleEvents();
  RunQueuedRequests();
}
