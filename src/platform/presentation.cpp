// The presentation's shared part: the frame's memory and its lock, the
// request that shows it on the UI thread, and the calls forwarded to the
// chosen backend (presentation_sdl.cpp,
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
std::vector<uint32_t> g_pixels;  // our own memory; the frame unless a backend lends some
FramePixels g_frame{};
PresentationSetup g_setup{};
bool g_fullRefresh = false;
// A presentation is queued: later changes join it instead of queueing more.
std::atomic<bool> g_queued{false};

const PresentationService &Presentation() { return *Chosen.presentation; }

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
    g_frame = {g_pixels.data(), static_cast<size_t>(setup.width)};
    g_setup = setup;
    g_fullRefresh = false;
  }
  return Presentation().open(setup);
}

void ClosePresentation() { Presentation().close(); }

std::mutex &DisplayLock() { return g_lock; }

FramePixels FrameMemory() { return g_frame; }

void PresentFrame() {
  // Queued even on the UI thread: the caller holds the lock the upload takes.
  if (!g_queued.exchange(true) && !PostToUiThread(PresentQueued)) g_queued.store(false);
}

bool TakeFullRefresh() { return std::exchange(g_fullRefresh, false); }

bool CopyFrame(std::vector<uint32_t> *pixels, int32_t *width, int32_t *height) {
  std::lock_guard lock(g_lock);
  if (g_frame.first == nullptr) return false;
  const size_t rowWords = static_cast<size_t>(g_setup.width);
  pixels->resize(rowWords * static_cast<size_t>(g_setup.height));
  for (int32_t y = 0; y < g_setup.height; y++)
    std::copy_n(g_frame.Row(y), rowWords, pixels->data() + rowWords * static_cast<size_t>(y));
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

void RequestFullRefresh() { g_fullRefresh = true; }

void MoveFrame(uint32_t *pixels, size_t pitch, bool keep) {
  const FramePixels to = pixels != nullptr ? FramePixels{pixels, pitch}
                                           : FramePixels{g_pixels.data(), static_cast<size_t>(g_setup.width)};
  if (to.first == g_frame.first) return;
  if (keep)
    for (int32_t y = 0; y < g_setup.height; y++) std::copy_n(g_frame.Row(y), g_setup.width, to.Row(y));
  else
    g_fullRefresh = true;
  g_frame = to;
}
