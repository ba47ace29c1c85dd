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
#include <cstdio>

#include "platform/sdl_frame.h"
#include "platform/service_tables.h"

namespace {

SDL_Renderer *g_renderer = nullptr;
SDL_Texture *g_texture = nullptr;
bool g_lent = false;             // the frame is the locked texture's memory
SDL_Surface *g_frame = nullptr;  // the frame's pixels as a surface, for the window-surface path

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
