// The cost of showing a frame: converting a whole 1280 x 720 view page and
// uploading it into a streaming texture, beside the floor of uploading the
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
#include "platform/presentation.h"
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

void ConvertAndUpload(SDL_Texture *texture) {
  const double floorSeconds = [&] {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0x00336699);
    return Best([&] { SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4); });
  }();
  std::printf("convert and upload a whole %d x %d page (floor: SDL_UpdateTexture %.2f ms)\n", kWidth, kHeight,
              floorSeconds * 1e3);
  std::printf("goals: 32-bit ratio <= 1.1, 8-bit <= 1.5\n");
  for (int bits : {32, 24, 16, 8}) {
    Screen = {kWidth, kHeight, bits, true};
    if (!StartGraphics()) std::exit(1);
    FillRandom(*FindPlane(0));
    const double ours = Best([&] {
      UpdateAll();
      std::lock_guard lock(DisplayLock());
      SDL_UpdateTexture(texture, nullptr, FramePixels(), kWidth * 4);
    });
    std::printf("  %2d-bit  %6.2f ms  ratio %.2f\n", bits, ours * 1e3, ours / floorSeconds);
  }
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
  // The headless presentation keeps the frame in memory; the texture here
  // stands for the window's.
  ChooseBackend(Backend::Headless);
  if (!OpenPresentation({kWidth, kHeight, false, false})) return 1;
  BindGraphicsBuiltins();
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window *window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
  SDL_Texture *texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                                 SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                             : nullptr;
  if (texture == nullptr) {
    std::fprintf(stderr, "no texture: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  std::printf("display, renderer %s\n", info.name);
  ConvertAndUpload(texture);
  SDL_Quit();

  std::printf("update(0) in a loop, 1280 x 720 x 32\n");
  FramesPerSecond("headless", "", "--headless");
  FramesPerSecond("window under Xvfb, software renderer", "SDL_RENDER_DRIVER=software xvfb-run -a", "");
  return 0;
}
