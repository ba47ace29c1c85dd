// Kernel speed beside the references measured in the same run on the same
// pixels: a 1280 x 720 32-bit copy beside memcpy, alpha compositing beside
// pixman's OVER (whole frames, and a thousand 32 x 32 sprites where the cost
// of each call shows), filtered scaling by 1.5 beside pixman's bilinear
// transform, and a translucent fill beside pixman's OVER of a solid colour. Each figure
// is the best of its runs; the ratio is our time over the reference's, so
// below 1 is faster. Everything runs twice: with the kernels' rows split
// among threads (the default configuration) and on one thread, as pixman
// always runs.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

#include "builtin_calls.h"
#include "graphics/blend_mode.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "vm/builtins.h"

namespace {

constexpr int kRuns = 30;
constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr int32_t kSource = 1, kDestination = 2, kLarge = 3;

// The best time of work; setup runs before each, untimed.
double Best(const std::function<void()> &setup, const std::function<void()> &work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; run++) {
    setup();
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Pixels as planes store them: rows bottom-up, but the kernels and pixman
// only see a 4-byte-per-pixel block, so pixman gets the same bytes.
struct Image {
  Plane *plane;
  pixman_image_t *pixman;
  std::vector<uint32_t> original;

  Image(int32_t slot, int32_t width, int32_t height, uint32_t seed, bool randomAlpha) {
    PlacePlane(slot, CreatePlane(width, height, 32));
    plane = FindPlane(slot);
    std::mt19937 random(seed);
    original.resize(static_cast<size_t>(width) * height);
    for (uint32_t &pixel : original) {
      pixel = random();
      if (!randomAlpha) pixel |= 0xFF000000;
    }
    Reset();
    pixman =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, reinterpret_cast<uint32_t *>(Bits()), plane->pitch);
  }
  uint8_t *Bits() const { return ArenaBase + plane->bits; }
  void Reset() { std::memcpy(Bits(), original.data(), original.size() * 4); }
};

// Sprite-like alpha: a third transparent, a third opaque, a third between.
void SpriteAlpha(Image &image) {
  std::mt19937 random(5);
  for (uint32_t &pixel : image.original) {
    const uint32_t choice = random() % 3;
    pixel = (pixel & 0xFFFFFF) | (choice == 0 ? 0 : choice == 1 ? 0xFF000000 : pixel & 0xFF000000);
  }
  image.Reset();
}

void Report(const char *what, const char *reference, double ours, double theirs, double megapixels) {
  std::printf("  %-34s %8.2f ms %7.0f Mpx/s   %-22s %8.2f ms   ratio %.2f\n", what, ours * 1e3, megapixels / ours,
              reference, theirs * 1e3, ours / theirs);
}

void RunAll() {
  Image source(kSource, kWidth, kHeight, 1, true), destination(kDestination, kWidth, kHeight, 2, false);
  const double frame = kWidth * kHeight / 1e6;
  auto resetDestination = [&] { destination.Reset(); };
  auto nothing = [] {};

  const Call copy(BI_gcopy, {kDestination, 0, 0, kSource, 0, 0});
  std::vector<uint8_t> from(source.Bits(), source.Bits() + source.original.size() * 4), to(from.size());
  Report("gcopy mode 0, 32 to 32", "memcpy", Best(nothing, [&] { copy(); }),
         Best(nothing, [&] { std::memcpy(to.data(), from.data(), from.size()); }), frame);

  const Call alpha(BI_gcopy, {kDestination, 0, 0, kSource, 0, InScript(BlendMode{.mode = 5, .alpha = 255})});
  auto over = [&] {
    pixman_image_composite32(PIXMAN_OP_OVER, source.pixman, nullptr, destination.pixman, 0, 0, 0, 0, 0, 0, kWidth,
                             kHeight);
  };
  Report("gcopy mode 5, random alpha", "pixman OVER", Best(resetDestination, [&] { alpha(); }),
         Best(resetDestination, over), frame);
  SpriteAlpha(source);
  Report("gcopy mode 5, sprite-like alpha", "pixman OVER", Best(resetDestination, [&] { alpha(); }),
         Best(resetDestination, over), frame);

  // Many small sprites: what a frame of a sprite-heavy game asks for.
  constexpr int kSprites = 1000, kSide = 32;
  const uint32_t spriteRect = InScript(PlaneRect{0, 0, kSide, kSide});
  const uint32_t spriteMode = InScript(BlendMode{.mode = 5, .alpha = 255});
  std::vector<Call> sprites;
  for (int i = 0; i < kSprites; i++) {
    const uint32_t x = (i * 37) % (kWidth - kSide), y = (i * 53) % (kHeight - kSide);
    sprites.emplace_back(BI_gcopy,
                         std::initializer_list<uint32_t>{kDestination, x, y, kSource, spriteRect, spriteMode});
  }
  Report("gcopy mode 5, 1000 sprites 32 x 32", "pixman OVER",
         Best(resetDestination,
              [&] {
                for (const Call &sprite : sprites) sprite();
              }),
         Best(resetDestination,
              [&] {
                for (int i = 0; i < kSprites; i++)
                  pixman_image_composite32(PIXMAN_OP_OVER, source.pixman, nullptr, destination.pixman, 0, 0, 0, 0,
                                           (i * 37) % (kWidth - kSide), (i * 53) % (kHeight - kSide), kSide, kSide);
              }),
         kSprites * kSide * kSide / 1e6);

  // Scaling 1280 x 720 onto 1920 x 1080.
  Image large(kLarge, kWidth * 3 / 2, kHeight * 3 / 2, 3, false);
  const double largeFrame = large.original.size() / 1e6;
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_double_to_fixed(1 / 1.5), pixman_double_to_fixed(1 / 1.5));
  pixman_image_set_transform(source.pixman, &scale);
  pixman_image_set_filter(source.pixman, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(source.pixman, PIXMAN_REPEAT_PAD);
  auto resetLarge = [&] { large.Reset(); };
  for (auto [mode, op, what, reference] :
       {std::tuple{BlendMode{}, PIXMAN_OP_SRC, "gblita x1.5, mode 0", "pixman bilinear SRC"},
        std::tuple{BlendMode{.mode = 5, .alpha = 255}, PIXMAN_OP_OVER, "gblita x1.5, mode 5",
                   "pixman bilinear OVER"}}) {
    const Call scaled(BI_gblita, {kLarge, 0, kSource, 0, InScript(mode), 0});
    Report(what, reference, Best(resetLarge, [&] { scaled(); }),
           Best(resetLarge,
                [&, op = op] {
                  pixman_image_composite32(op, source.pixman, nullptr, large.pixman, 0, 0, 0, 0, 0, 0,
                                           large.plane->width, large.plane->height);
                }),
           largeFrame);
  }
  pixman_image_set_transform(source.pixman, nullptr);

  const uint32_t fillColor = 0x80336699;  // opacity 128 in the top byte
  const Call fill(BI_gfill, {kDestination, 0, 0, kWidth, kHeight, fillColor});
  const pixman_color_t solidColor{0x3333 / 2, 0x6666 / 2, 0x9999 / 2, 0x8080};  // premultiplied
  pixman_image_t *solid = pixman_image_create_solid_fill(&solidColor);
  const double ours = Best(resetDestination, [&] {
    if (fill() != 1) std::printf("  (gfill refused the call)\n");
  });
  Report("gfill with alpha", "pixman OVER solid", ours,
         Best(resetDestination,
              [&] {
                pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, destination.pixman, 0, 0, 0, 0, 0, 0, kWidth,
                                         kHeight);
              }),
         frame);
  pixman_image_unref(solid);
  for (Image *image : {&source, &destination, &large}) pixman_image_unref(image->pixman);
}

}  // namespace

int main() {
  BuildBlendTables();
  BindGraphicsBuiltins();
  std::printf("graphics kernels, %d x %d, 32-bit\n", kWidth, kHeight);
  std::printf("goals: copy ratio <= 1.25 (0.8 of memcpy bandwidth); the others <= 1\n");
  Screen.multiThreading = true;
  std::printf("rows split among threads\n");
  RunAll();
  Screen.multiThreading = false;
  std::printf("one thread\n");
  RunAll();
  return 0;
}
