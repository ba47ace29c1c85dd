// The desktop mode from SDL.
#include "platform/desktop_mode.h"

#include <SDL.h>

#include "platform/frame_window.h"
#include "platform/service_queue.h"

namespace {

// The display whose bounds hold the origin of the frame's usable desktop.
int FrameDisplay() {
  FrameRect usable = DesktopBounds();
  SDL_Point origin{usable.left, usable.top};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&origin, &bounds)) return i;
  }
  return 0;
}

}  // namespace

bool ReadDesktopMode(DesktopMode *mode) {
  DesktopMode found{};
  int32_t read = RunOnUiThread([&] {
    SDL_DisplayMode sdl;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(FrameDisplay(), &sdl) != 0) return 0;
    // Bytes, not bits: a 32-bit desktop without alpha counts 24 bits in SDL.
    found = {sdl.w, sdl.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(sdl.format) * 8)};
    return 1;
  });
  if (read != 0) *mode = found;
  return read != 0;
}
