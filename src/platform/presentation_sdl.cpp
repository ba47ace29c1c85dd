// The presentation on SDL: a renderer with one streaming texture of the
// frame's size, scaled smoothly, or the window surface, scaled to the
// nearest pixel. Everything here runs on the UI thread.
//
// Between presentations the texture stays locked and its memory is the
// frame, so the engine converts the view page straight into it and the
// upload is the unlock (for the software renderer, nothing at all). SDL's
// software and OpenGL renderers keep a streaming texture's pixels from one
// lock to the next; should a lock hand out other memory, the next update
// takes the whole page, and should it fail, the frame goes back to our own
// memory and each presentation uploads it whole.
//
// A movie's picture goes over the frame from a YUV texture of its own,
// uploaded when the picture changes; the renderer converts and scales it.
#include <cstdio>
#include <vector>

#include "platform/sdl_frame.h"
#include "platform/service_tables.h"

namespace {

SDL_Renderer *g_renderer = nullptr;
SDL_Texture *g_texture = nullptr;
bool g_lent = false;             // the frame is the locked texture's memory
SDL_Surface *g_frame = nullptr;  // the frame's pixels as a surface, for the window-surface path
SDL_Texture *g_video = nullptr;
// The picture in g_video, held so that no other can take its address.
std::shared_ptr<const VideoPicture> g_uploaded;
int32_t g_videoWidth = 0, g_videoHeight = 0;
bool g_videoHd = false;

void DestroyVideoTexture() {
  if (g_video != nullptr) SDL_DestroyTexture(g_video);
  g_video = nullptr;
  g_uploaded = nullptr;
}

// The frame's rectangle `rect` where the frame is drawn at `to`.
SDL_Rect ScaleToOutput(const FrameRect &rect, const SDL_Rect &to) {
  const PresentationSetup &setup = PresentedSetup();
  auto x = [&](int32_t v) { return to.x + static_cast<int>(int64_t{v} * to.w / setup.width); };
  auto y = [&](int32_t v) { return to.y + static_cast<int>(int64_t{v} * to.h / setup.height); };
  return {x(rect.left), y(rect.top), x(rect.left + rect.width) - x(rect.left), y(rect.top + rect.height) - y(rect.top)};
}

bool UploadVideo(const std::shared_ptr<const VideoPicture> &shown) {
  const VideoPicture &picture = *shown;
  if (g_video == nullptr || picture.width != g_videoWidth || picture.height != g_videoHeight ||
      picture.bt709 != g_videoHd) {
    DestroyVideoTexture();
    SDL_SetYUVConversionMode(picture.bt709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601);
    g_video = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                picture.height);
    if (g_video == nullptr) return false;
    g_videoWidth = picture.width;
    g_videoHeight = picture.height;
    g_videoHd = picture.bt709;
  }
  if (g_uploaded != shown &&
      SDL_UpdateYUVTexture(g_video, nullptr, picture.planes[0], picture.pitches[0], picture.planes[1],
                           picture.pitches[1], picture.planes[2], picture.pitches[2]) != 0)
    return false;
  g_uploaded = shown;
  return true;
}

// The movie over the frame drawn at `to`: black bars, then the picture.
void RenderVideo(const SDL_Rect &to) {
  FrameRect rect;
  const std::shared_ptr<const VideoPicture> picture = ShownVideo(&rect);
  if (!picture) {
    DestroyVideoTexture();
    return;
  }
  const SDL_Rect area = ScaleToOutput(rect, to);
  SDL_RenderFillRect(g_renderer, &area);
  if (!UploadVideo(picture)) return;
  const FrameRect fit = FitVideo({area.x, area.y, area.w, area.h}, picture->aspect);
  const SDL_Rect fitted{fit.left, fit.top, fit.width, fit.height};
  SDL_RenderCopy(g_renderer, g_video, nullptr, &fitted);
}

void DrawVideoOnSurface(SDL_Surface *surface, const SDL_Rect &to) {
  FrameRect rect;
  const std::shared_ptr<const VideoPicture> picture = ShownVideo(&rect);
  if (!picture) return;
  const SDL_Rect area = ScaleToOutput(rect, to);
  if (area.w <= 0 || area.h <= 0) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(area.w) * static_cast<size_t>(area.h));
  DrawVideo(*picture, {0, 0, area.w, area.h}, pixels.data(), static_cast<size_t>(area.w));
  SDL_Surface *video =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), area.w, area.h, 32, area.w * 4, SDL_PIXELFORMAT_RGB888);
  if (video == nullptr) return;
  SDL_Rect at = area;
  SDL_BlitSurface(video, nullptr, surface, &at);
  SDL_FreeSurface(video);
}

// Under DisplayLock: locks the whole texture and lends its memory to the
// engine. The first lend copies the picture in; a later lock normally hands
// out the same memory again.
void LendTexture() {
  void *pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) != 0) {
    if (g_lent) MoveFrame(nullptr, 0, true);  // the unlocked memory is still there to copy from
    g_lent = false;
    return;
  }
  if (pixels != FrameMemory().first) MoveFrame(static_cast<uint32_t *>(pixels), static_cast<size_t>(pitch) / 4, !g_lent);
  g_lent = true;
}

void DestroyRenderer() {
  DestroyVideoTexture();
  if (g_texture != nullptr) {
    std::lock_guard lock(DisplayLock());
    if (g_lent) MoveFrame(nullptr, 0, true);
    g_lent = false;
    SDL_DestroyTexture(g_texture);
  }
  if (g_renderer != nullptr) SDL_DestroyRenderer(g_renderer);
  g_texture = nullptr;
  g_renderer = nullptr;
}

bool MakeTexture(SDL_Renderer *renderer) {
  const PresentationSetup &setup = PresentedSetup();
  g_renderer = renderer;
  g_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, setup.width,
                                setup.height);
  if (g_texture == nullptr) {
    DestroyRenderer();
    return false;
  }
  std::lock_guard lock(DisplayLock());
  LendTexture();
  return true;
}

// An accelerated renderer, else the software one, else none (the window
// surface draws then); each step down is said once on stderr.
void MakeRenderer(SDL_Window *window) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer != nullptr && MakeTexture(renderer)) return;
  std::fprintf(stderr, "tamris: no accelerated renderer (%s); the software renderer draws the picture\n",
               SDL_GetError());
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer != nullptr && MakeTexture(renderer)) return;
  std::fprintf(stderr, "tamris: no renderer (%s); the picture is drawn on the window surface\n", SDL_GetError());
}

bool FullScreen(SDL_Window *window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }

SDL_Rect Destination(SDL_Window *window, int outputWidth, int outputHeight) {
  const PresentationSetup &setup = PresentedSetup();
  FrameRect r = PictureRect(outputWidth, outputHeight, setup.width, setup.height,
                            setup.keepAspect && FullScreen(window));
  return {r.left, r.top, r.width, r.height};
}

void DrawWithRenderer(SDL_Window *window) {
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(g_renderer, &outputWidth, &outputHeight);
  const SDL_Rect to = Destination(window, outputWidth, outputHeight);
  {
    std::lock_guard lock(DisplayLock());
    if (g_lent) {
      SDL_UnlockTexture(g_texture);
    } else {
      const FramePixels frame = FrameMemory();
      SDL_UpdateTexture(g_texture, nullptr, frame.first, static_cast<int>(frame.pitch * 4));
    }
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
    SDL_RenderCopy(g_renderer, g_texture, nullptr, &to);
    // Locking again first draws what reads the texture.
    LendTexture();
  }
  RenderVideo(to);
  SDL_RenderPresent(g_renderer);
}

void DrawOnSurface(SDL_Window *window) {
  SDL_Surface *surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || g_frame == nullptr) return;
  const SDL_Rect to = Destination(window, surface->w, surface->h);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  {
    std::lock_guard lock(DisplayLock());
    SDL_Rect scaled = to;
    SDL_BlitScaled(g_frame, nullptr, surface, &scaled);
  }
  DrawVideoOnSurface(surface, to);
  SDL_UpdateWindowSurface(window);
}

void Present() {
  SDL_Window *window = SdlFrameWindow();
  if (window == nullptr) return;
  if (g_renderer != nullptr)
    DrawWithRenderer(window);
  else
    DrawOnSurface(window);
}

void Refresh() {
  {
    std::lock_guard lock(DisplayLock());
    RequestFullRefresh();
  }
  Present();
}

bool MakeSurface() {
  const PresentationSetup &setup = PresentedSetup();
  g_frame = SDL_CreateRGBSurfaceWithFormatFrom(FrameMemory().first, setup.width, setup.height, 32, setup.width * 4,
                                               SDL_PIXELFORMAT_RGB888);
  return g_frame != nullptr;
}

bool Open(const PresentationSetup &setup) {
  SDL_Window *window = SdlFrameWindow();
  if (window == nullptr) return false;
  if (setup.renderer) MakeRenderer(window);
  return g_renderer != nullptr || MakeSurface();
}

void Close() {
  DestroyRenderer();
  if (g_frame != nullptr) SDL_FreeSurface(g_frame);
  g_frame = nullptr;
}

}  // namespace

void HandlePresentationEvent(const SDL_Event &event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Present();
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Refresh();
      break;
    case SDL_RENDER_TARGETS_RESET:
      Refresh();
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The texture went with the device: make both again; the picture waits
      // in our own memory meanwhile.
      if (g_renderer != nullptr) {
        DestroyRenderer();
        MakeRenderer(SdlFrameWindow());
        if (g_renderer == nullptr) MakeSurface();
      }
      Refresh();
      break;
    default:
      break;
  }
}

constinit const PresentationService kSdlPresentation = {.open = Open, .close = Close, .present = Present};
