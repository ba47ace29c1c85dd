// The frame window headless: no desktop and no window, so nothing is ever
// shown, moved or pressed, and the loop waits on the service queue alone.
#include <cstring>

#include "platform/service_queue.h"
#include "platform/service_tables.h"

constinit const FrameService kHeadlessFrame = {
    .window = false,
    .openDesktop = [] { return true; },
    .openFrame = [](const FramePlacement &) { return true; },
    .showFrame = [] {},
    .closeFrame = [] {},
    .desktopError = [] { return ""; },
    .desktopBounds = [] { return FrameRect{}; },
    .readDesktopMode = [](DesktopMode *) { return false; },
    .setCaption = [](std::string_view) {},
    .setClientSize = [](int32_t, int32_t) {},
    .setFullScreen = [](bool) { return false; },
    .fullScreen = [] { return false; },
    .raise = [] {},
    .showCursor = [](bool) {},
    .confineCursor = [](const FrameRect *) {},
    .warpCursor = [](int32_t, int32_t) {},
    .cursor =
        [](int32_t *x, int32_t *y) {
          *x = 0;
          *y = 0;
        },
    .heldButtons = [] { return uint32_t{0}; },
    .takeMotion =
        [](int32_t *dx, int32_t *dy, int32_t *dz) {
          *dx = 0;
          *dy = 0;
          *dz = 0;
        },
    .readKeyboard = [](bool, uint8_t state[256]) { std::memset(state, 0, 256); },
    .readJoystick = [](int, int32_t *, int32_t *, uint32_t *) { return false; },
    .wake = nullptr,
    .waitForEvents = WaitForRequests,
    .handleEvents = [] {},
};
