// Xvfb started and stopped by the tests, windows read back with XGetImage,
// and PNG files read with libpng.
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct DisplayCloser {
  void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Runs words quietly; with a channel, its write end is the child's fd 3.
// The child dies with the test, also when the test dies before stopping it.
pid_t Spawn(std::vector<std::string> words, int channel = -1) {
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, 1);
  dup2(quiet, 2);
  if (channel >= 0) dup2(channel, 3);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits up to ten seconds for ready, false when the process ended first.
template <class Ready>
bool WaitFor(pid_t pid, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A manager announces itself on the root window.
bool ManagerRunning(const std::string &name) {
  DisplayHandle display(XOpenDisplay(name.c_str()));
  if (display == nullptr) return false;
  Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), check, 0, 1, False, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return count > 0;
}

// The viewable window named title under window, depth first; 0 when none.
Window FindNamed(Display *display, Window window, const std::string &title) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  XTextProperty name;
  if (XGetWMName(display, window, &name)) {
    const bool named = name.value != nullptr && title == reinterpret_cast<const char *>(name.value);
    if (name.value != nullptr) XFree(name.value);
    if (named) return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; i++) found = FindNamed(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Xvfb on a display number it picks itself and writes to fd 3; the pid, or
// -1 with why.
pid_t StartXvfb(const std::string &screen, std::string *display, std::string *why) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return -1;
  }
  pid_t pid = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, channel[1]);
  close(channel[1]);
  // The number ends with a line feed; closing before it arrives would fail
  // the server's write.
  std::string number;
  char c = 0;
  while (pid > 0 && read(channel[0], &c, 1) == 1 && c != '\n') number += c;
  close(channel[0]);
  if (number.empty()) {
    *why = "Xvfb cannot be started (scripts/install-deps.sh installs it)";
    Stop(pid);
    return -1;
  }
  *display = ":" + number;
  if (WaitFor(pid, [&] { return DisplayHandle(XOpenDisplay(display->c_str())) != nullptr; })) return pid;
  *why = "Xvfb " + *display + " did not accept clients";
  Stop(pid);
  return -1;
}

}  // namespace

XServer::XServer(int32_t width, int32_t height, bool windowManager) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = StartXvfb(screen, &display_, &why_);
  if (pid_ < 0 || !windowManager) return;
  manager_ = Spawn({"env", "DISPLAY=" + display_, "openbox", "--sm-disable"});
  if (manager_ > 0 && WaitFor(manager_, [&] { return ManagerRunning(display_); })) return;
  why_ = "openbox cannot be started on " + display_ + " (scripts/install-deps.sh installs it)";
  Stop(manager_);
  Stop(pid_);
  manager_ = pid_ = -1;
}

XServer::~XServer() {
  Stop(manager_);
  Stop(pid_);
}

namespace {

// Windows come and go while they are looked at; an error about one that
// went is no reason to end the test, which Xlib's own handler would.
int IgnoreError(Display *, XErrorEvent *) { return 0; }

}  // namespace

bool XServer::Grab(const std::string &title, Picture *picture) const {
  XSetErrorHandler(IgnoreError);
  DisplayHandle display(XOpenDisplay(display_.c_str()));
  if (display == nullptr) return false;
  const Window window = FindNamed(display.get(), DefaultRootWindow(display.get()), title);
  XWindowAttributes attributes;
  if (window == 0 || !XGetWindowAttributes(display.get(), window, &attributes)) return false;
  XImage *image = XGetImage(display.get(), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  picture->width = attributes.width;
  picture->height = attributes.height;
  picture->pixels.resize(static_cast<size_t>(attributes.width) * attributes.height);
  for (int y = 0; y < attributes.height; y++)
    for (int x = 0; x < attributes.width; x++)
      picture->pixels[static_cast<size_t>(y) * attributes.width + x] =
          static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return true;
}

bool ReadPngPicture(const std::string &path, Picture *picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
  picture->width = static_cast<int32_t>(image.width);
  picture->height = static_cast<int32_t>(image.height);
  picture->pixels.resize(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) return false;
  for (uint32_t &pixel : picture->pixels) pixel &= 0xFFFFFF;
  return true;
}
