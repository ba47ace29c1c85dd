// The presentation on SDL: a renderer with one streaming texture of the
// frame's size, scaled smoothly, or the window surface, scaled to the
// nearest pixel. Everything here runs on the UI thread.
#include <cstdio>

#include "platform/sdl_frame.h"
#include "platform/service_tables.h"

namespace {

SDL_Renderer *g_renderer = nullptr;
SDL_Texture *g_texture = nullptr;
SDL_Surface *g_frame = nullptr;  // the frame's pixels as a surface, for the window-surface path

void DestroyRenderer() {
  if (g_texture != nullptr) SDL_DestroyTexture(g_texture);
  if (g_renderer != nullptr) SDL_DestroyRenderer(g_renderer);
  g_texture = nullptr;
  g_renderer = nullptr;
}

bool MakeTexture(SDL_Renderer *renderer) {
  const PresentationSetup &setup = PresentedSetup();
  g_renderer = renderer;
  g_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, setup.width,
                                setup.height);
  if (g_texture != nullptr) return true;
  DestroyRenderer();
  return false;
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
  {
    std::lock_guard lock(DisplayLock());
    const FrameRect changed = TakeChanged();
    if (changed.width > 0 && changed.height > 0) {
      const int32_t width = PresentedSetup().width;
      const SDL_Rect area{changed.left, changed.top, changed.width, changed.height};
      const uint32_t *first = FramePixels() + static_cast<size_t>(changed.top) * width + changed.left;
      SDL_UpdateTexture(g_texture, &area, first, width * 4);
    }
  }
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(g_renderer, &outputWidth, &outputHeight);
  const SDL_Rect to = Destination(window, outputWidth, outputHeight);
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_renderer);
  SDL_RenderCopy(g_renderer, g_texture, nullptr, &to);
  SDL_RenderPresent(g_renderer);
}

void DrawOnSurface(SDL_Window *window) {
  SDL_Surface *surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || g_frame == nullptr) return;
  const SDL_Rect to = Destination(window, surface->w, surface->h);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  {
    std::lock_guard lock(DisplayLock());
    TakeChanged();
    SDL_Rect scaled = to;
    SDL_BlitScaled(g_frame, nullptr, surface, &scaled);
  }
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
  g_frame = SDL_CreateRGBSurfaceWithFormatFrom(FramePixels(), setup.width, setup.height, 32, setup.width * 4,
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
      // The texture went with the device: make both again.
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
