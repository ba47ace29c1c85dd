// The desktop's display mode, as a game asks for it: the full size of the
// display the frame is on and its bits per pixel.
#pragma once

#include <cstdint>

struct DesktopMode {
  int32_t width, height, depth;
};

// Any thread (it asks the UI thread). False without a desktop: headless, or
// while no UI thread serves.
bool ReadDesktopMode(DesktopMode *mode);
