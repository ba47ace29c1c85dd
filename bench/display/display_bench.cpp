// The cost of showing a frame: converting a whole 1280 x 720 view page and
// uploading it into the window's texture, beside the floor of uploading the
// same pixels already in the texture's format (SDL_UpdateTexture alone), for
// pages of each depth; then frames per second of update in a script loop,
// headless and in a window (under Xvfb through xvfb-run, software renderer).
// Each figure is the best of its runs; the ratio is ours over the floor.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "platform/backend.h"
#include "platform/frame_window.h"
#include "platform/presentation.h"
#include "platform/sdl_frame.h"
#include "platform/service_queue.h"
#include "vm/builtins.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 40;
constexpr int32_t kWidth = 1280, kHeight = 720;

double Best(const std::function<void()> &work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; run++) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void FillRandom(const Plane &plane) {
  std::mt19937 random(7);
  for (int32_t y = 0; y < plane.height; y++) {
    uint8_t *row = plane.Row(y);
    for (int32_t x = 0; x < plane.pitch; x++) row[x] = static_cast<uint8_t>(random());
  }
}

// update(0) as a script calls it.
uint32_t UpdateAll() {
  static const uint32_t args = [] {
    const uint32_t address = ArenaAlloc(16, true);
    ArenaStore(address, uint32_t{0});
    return address;
  }();
  return BuiltinTable[BI_update].handler(BuiltinArgs{args});
}

// The engine's own presentation (SDL, the dummy video driver's software
// renderer): update(0) converts the page into the texture, which for this
// renderer is the whole upload, beside SDL_UpdateTexture of bytes already in
// the texture's format. (Drawing the frame is left out: it runs on the UI
// thread, whose core then reads what the converting cores wrote, which a
// loop on one thread cannot show.)
void ConvertAndUpload() {
  SDL_Renderer *renderer = SDL_GetRenderer(SdlFrameWindow());
  SDL_Texture *texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  if (texture == nullptr) {
    std::fprintf(stderr, "no texture: %s\n", SDL_GetError());
    std::exit(1);
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0x00336699);
  const double upload = Best([&] { SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4); });
  std::printf("a whole %d x %d page, renderer %s; floor: SDL_UpdateTexture %.3f ms\n", kWidth, kHeight, info.name,
              upload * 1e3);
  std::printf("goals: 32-bit ratio <= 1.1, 8-bit <= 1.5\n");
  for (int bits : {32, 24, 16, 8}) {
    Screen = {kWidth, kHeight, bits, true};
    if (!StartGraphics()) std::exit(1);
    FillRandom(*FindPlane(0));
    const double ours = Best([] { UpdateAll(); });
    std::printf("  %2d-bit  update %.3f ms  ratio %.2f\n", bits, ours * 1e3, ours / upload);
  }
  SDL_DestroyTexture(texture);
}

// Runs a game whose script calls update(0) in a loop and reports frames per
// second; launcher comes before the program (xvfb-run for a window).
void FramesPerSecond(const std::string &what, const std::string &launcher, const std::string &options) {
  const fs::path game = fs::temp_directory_path() / "tamris-bench-display";
  fs::create_directories(game / "fps");
  std::ofstream(game / "fps.cfg") << "[General]\nFileSystem=3\nMultiInstance=1\n[Screen]\nWidth=1280\nHeight=720\n"
                                  << "Depth=32\n";
  fs::copy_file(TAMRIS_SDK_HEADER, game / "fps" / "tamris.h", fs::copy_options::overwrite_existing);
  std::ofstream(game / "fps" / "main.c") << "#include \"tamris.h\"\n"
                                            "void main() { int i; setcount(1, 0);\n"
                                            "  for (i = 0; i < 600; i++) update(0);\n"
                                            "  log_out(\"%d\", getcount(1)); exit(); }\n";
  const std::string out = (game / "fps.txt").string();
  const std::string command = launcher + " " + TAMRIS_PROGRAM + " " + options + " --quit-after 60 --log " + out +
                              " " + game.string() + " > /dev/null 2>&1";
  int milliseconds = 0;
  if (std::system(command.c_str()) == 0) std::ifstream(out) >> milliseconds;
  if (milliseconds > 0)
    std::printf("  %-40s %7.0f updates/s\n", what.c_str(), 600 * 1000.0 / milliseconds);
  else
    std::printf("  %-40s could not run (%s)\n", what.c_str(), command.c_str());
  fs::remove_all(game);
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  ChooseBackend(Backend::Sdl);
  if (!OpenDesktop() || !OpenFrame({"bench", {0, 0, kWidth, kHeight}, true, false, 0, 0, 0, 0, false})) {
    std::fprintf(stderr, "no window: %s\n", DesktopError());
    return 1;
  }
  BeginServing(nullptr);
  if (!OpenPresentation({kWidth, kHeight, true, false})) return 1;
  BindGraphicsBuiltins();
  ConvertAndUpload();
  ClosePresentation();
  EndServing();
  CloseFrame();

  std::printf("update(0) in a loop, 1280 x 720 x 32\n");
  FramesPerSecond("headless", "", "--headless");
  FramesPerSecond("window under Xvfb, software renderer", "SDL_RENDER_DRIVER=software xvfb-run -a", "");
  return 0;
}
