// The presentation's shared part: the frame's memory and its lock, the
// request that shows it on the UI thread, and the calls forwarded to the
// chosen backend (presentation_sdl.cpp,
// presentation_headless.cpp).
#include "platform/presentation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

// The movie over the frame; its own lock, so that a decoder never waits for
// the engine's conversion of the view page.
std::mutex g_videoLock;
std::shared_ptr<const VideoPicture> g_video;
FrameRect g_videoRect{};

// Studio-range YUV to RGB in 8.8 fixed point: R = Y' + rv V', G = Y' - gu U'
// - gv V', B = Y' + bu U', with Y' = (Y - 16) * 298.
struct YuvMatrix {
  int32_t rv, gu, gv, bu;
};
constexpr YuvMatrix kSdMatrix{409, 100, 208, 516}, kHdMatrix{459, 55, 136, 541};

uint32_t Clamp8(int32_t value) { return static_cast<uint32_t>(std::clamp(value >> 8, 0, 255)); }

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
  FrameRect rect;
  if (std::shared_ptr<const VideoPicture> video = ShownVideo(&rect)) DrawVideo(*video, rect, pixels->data(), rowWords);
  return true;
}

void ShowVideo(std::shared_ptr<const VideoPicture> picture, FrameRect rect) {
  {
    std::lock_guard lock(g_videoLock);
    g_video = std::move(picture);
    g_videoRect = rect;
  }
  PresentFrame();
}

std::shared_ptr<const VideoPicture> ShownVideo(FrameRect *rect) {
  std::lock_guard lock(g_videoLock);
  // Clipped to the frame; an empty rectangle is the whole frame.
  const FrameRect whole{0, 0, g_setup.width, g_setup.height};
  FrameRect r = g_videoRect.width > 0 && g_videoRect.height > 0 ? g_videoRect : whole;
  const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
  const int32_t right = std::min(r.left + r.width, whole.width), bottom = std::min(r.top + r.height, whole.height);
  *rect = {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
  if (rect->width == 0 || rect->height == 0) return nullptr;
  return g_video;
}

FrameRect FitVideo(FrameRect area, double aspect) {
  if (!(aspect > 0) || area.width <= 0 || area.height <= 0) return area;
  int32_t w = area.width, h = area.height;
  if (aspect * area.height < area.width) w = std::max<int32_t>(1, static_cast<int32_t>(std::lround(area.height * aspect)));
  else h = std::max<int32_t>(1, static_cast<int32_t>(std::lround(area.width / aspect)));
  return {area.left + (area.width - w) / 2, area.top + (area.height - h) / 2, w, h};
}

void DrawVideo(const VideoPicture &picture, FrameRect area, uint32_t *target, size_t pitch) {
  const FrameRect fit = FitVideo(area, picture.aspect);
  const YuvMatrix &m = picture.bt709 ? kHdMatrix : kSdMatrix;
  for (int32_t y = area.top; y < area.top + area.height; y++) {
    uint32_t *row = target + static_cast<size_t>(y) * pitch;
    std::fill(row + area.left, row + area.left + area.width, 0u);
    if (y < fit.top || y >= fit.top + fit.height) continue;
    const int32_t sy = static_cast<int32_t>(int64_t{y - fit.top} * picture.height / fit.height);
    const uint8_t *luma = picture.planes[0] + static_cast<ptrdiff_t>(sy) * picture.pitches[0];
    const uint8_t *u = picture.planes[1] + static_cast<ptrdiff_t>(sy / 2) * picture.pitches[1];
    const uint8_t *v = picture.planes[2] + static_cast<ptrdiff_t>(sy / 2) * picture.pitches[2];
    for (int32_t x = 0; x < fit.width; x++) {
      const int32_t sx = static_cast<int32_t>(int64_t{x} * picture.width / fit.width);
      const int32_t l = (luma[sx] - 16) * 298 + 128, cb = u[sx / 2] - 128, cr = v[sx / 2] - 128;
      row[fit.left + x] = Clamp8(l + m.rv * cr) << 16 | Clamp8(l - m.gu * cb - m.gv * cr) << 8 | Clamp8(l + m.bu * cb);
    }
  }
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
