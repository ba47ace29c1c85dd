// A private X server for the window tests, and what a window shows there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Pixels 0x00RRGGBB, rows top down.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Xvfb on a free display number, with one screen of the given size in
// 24-bit colour, and a window manager (openbox) where asked: full screen
// needs one. Both stop with the object.
class XServer {
 public:
  XServer(int32_t width, int32_t height, bool windowManager = false);
  ~XServer();
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;

  bool running() const { return pid_ > 0; }
  const std::string &display() const { return display_; }  // ":1"
  const std::string &why() const { return why_; }          // what stopped it, when not running

  // The picture of the viewable window with this title (WM_NAME), however
  // deep a window manager put it; false while there is none.
  bool Grab(const std::string &title, Picture *picture) const;

 private:
  pid_t pid_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::string why_;
};

// A program built with AddressSanitizer hangs as SDL opens an X window:
// Mesa's driver reads its configuration with regexec, which deadlocks in the
// sanitizer's interceptor. The release build runs the window tests.
inline bool WindowsHangUnderSanitizer() {
#ifdef __SANITIZE_ADDRESS__
  return true;
#else
  return false;
#endif
}

// A PNG file as a picture; false when it cannot be read.
bool ReadPngPicture(const std::string &path, Picture *picture);
