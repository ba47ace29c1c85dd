// The presentation's shared part: the frame's memory and its lock, what
// changed, the request that shows it on the UI thread, and the calls
// forwarded to the chosen backend (presentation_sdl.cpp,
// presentation_headless.cpp).
#include "platform/presentation.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "platform/service_queue.h"
#include "platform/service_tables.h"

namespace {

std::mutex g_lock;
std::vector<uint32_t> g_pixels;
PresentationSetup g_setup{};
FrameRect g_changed{};
bool g_fullRefresh = false;
// A presentation is queued: later changes join it instead of queueing more.
std::atomic<bool> g_queued{false};

const PresentationService &Presentation() { return *Chosen.presentation; }

FrameRect Union(FrameRect a, FrameRect b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int32_t left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  const int32_t right = std::max(a.left + a.width, b.left + b.width);
  const int32_t bottom = std::max(a.top + a.height, b.top + b.height);
  return {left, top, right - left, bottom - top};
}

void PresentQueued() {
  g_queued.store(false);
  Presentation().present();
}

}  // namespace

bool OpenPresentation(const PresentationSetup &setup) {
  {
    std::lock_guard lock(g_lock);
    try {
      g_pixels.assign(static_cast<size_t>(setup.width) * static_cast<size_t>(setup.height), 0);
    } catch (const std::bad_alloc &) {
      return false;
    }
    g_setup = setup;
    g_changed = {};
    g_fullRefresh = false;
  }
  return Presentation().open(setup);
}

void ClosePresentation() { Presentation().close(); }

std::mutex &DisplayLock() { return g_lock; }

uint32_t *FramePixels() { return g_pixels.empty() ? nullptr : g_pixels.data(); }

void PresentFrame(FrameRect changed) {
  g_changed = Union(g_changed, changed);
  // Queued even on the UI thread: the caller holds the lock the upload takes.
  if (!g_queued.exchange(true) && !PostToUiThread(PresentQueued)) g_queued.store(false);
}

bool TakeFullRefresh() { return std::exchange(g_fullRefresh, false); }

bool CopyFrame(std::vector<uint32_t> *pixels, int32_t *width, int32_t *height) {
  std::lock_guard lock(g_lock);
  if (g_pixels.empty()) return false;
  *pixels = g_pixels;
  *width = g_setup.width;
  *height = g_setup.height;
  return true;
}

FrameRect PictureRect(int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height, bool keepAspect) {
  if (!keepAspect || clientWidth <= 0 || clientHeight <= 0 || width <= 0 || height <= 0)
    return {0, 0, clientWidth, clientHeight};
  // Single precision, rounded by adding a half, as the picture's size always was.
  const float picture = static_cast<float>(width) / static_cast<float>(height);
  const float client = static_cast<float>(clientWidth) / static_cast<float>(clientHeight);
  int32_t w = clientWidth, h = clientHeight;
  if (picture < client) w = static_cast<int32_t>(static_cast<float>(clientHeight) * picture + 0.5f);
  if (picture > client) h = static_cast<int32_t>(static_cast<float>(clientWidth) / picture + 0.5f);
  return {(clientWidth - w) / 2, (clientHeight - h) / 2, w, h};
}

const PresentationSetup &PresentedSetup() { return g_setup; }

FrameRect TakeChanged() { return std::exchange(g_changed, FrameRect{}); }

void RequestFullRefresh() {
  g_fullRefresh = true;
  g_changed = {0, 0, g_setup.width, g_setup.height};
}
