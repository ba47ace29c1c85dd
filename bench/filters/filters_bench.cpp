// Filters and effects beside pixman doing the same work on the same pixels
// in the same run: smooth scaling 640 x 480 onto 1280 x 720 beside a
// bilinear scale, rotate and freemap of a 1280 x 720 plane beside an affine
// and a projective transform (nearest pixel, as ours sample), blur beside a
// separable convolution of the same width, and ef_copy of a 640 x 480 water
// effect beside a bilinear transform of the same area, which is the floor a
// mesh sampler cannot go under. Each figure is the best of its runs; the
// ratio is ours over pixman's, below 1 is faster. With the rows split among
// threads (the default configuration) and on one thread, as pixman runs.
#include <pixman.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "builtin_calls.h"
#include "graphics/blend_tables.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "vm/builtins.h"

namespace {

constexpr int kRuns = 15;
constexpr int32_t kSmall = 1, kLarge = 2, kTarget = 3, kSmallTarget = 4;

double Best(const std::function<void()> &work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; run++) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

uint32_t Float(float value) { return std::bit_cast<uint32_t>(value); }

// A 32-bit plane of random opaque pixels, and pixman's view of its bytes.
struct Image {
  Plane *plane;
  pixman_image_t *pixman;
  Image(int32_t slot, int32_t width, int32_t height, uint32_t seed) {
    PlacePlane(slot, CreatePlane(width, height, 32));
    plane = FindPlane(slot);
    std::mt19937 random(seed);
    uint8_t *bits = ArenaBase + plane->bits;
    for (int32_t i = 0; i < width * height; i++) {
      const uint32_t pixel = random() | 0xFF000000;
      std::memcpy(bits + 4 * static_cast<size_t>(i), &pixel, 4);
    }
    pixman = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, reinterpret_cast<uint32_t *>(bits),
                                      plane->pitch);
  }
  ~Image() { pixman_image_unref(pixman); }
};

void Report(const char *what, const char *reference, double ours, double theirs, double megapixels) {
  std::printf("  %-34s %8.2f ms %7.0f Mpx/s   %-26s %8.2f ms   ratio %.2f\n", what, ours * 1e3, megapixels / ours,
              reference, theirs * 1e3, ours / theirs);
}

void Composite(pixman_image_t *from, pixman_image_t *to, int32_t width, int32_t height) {
  pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, width, height);
}

void RunAll() {
  Image small(kSmall, 640, 480, 1), large(kLarge, 1280, 720, 2), target(kTarget, 1280, 720, 3);
  Image smallTarget(kSmallTarget, 640, 480, 4);
  const double frame = 1280 * 720 / 1e6, smallFrame = 640 * 480 / 1e6;

  // Scaling up by 2 x 1.5.
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(480.0 / 720));
  pixman_image_set_transform(small.pixman, &t);
  pixman_image_set_filter(small.pixman, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(small.pixman, PIXMAN_REPEAT_PAD);
  const Call smooth(BI_smooth, {kTarget, 0, kSmall, 0, 0xFFFFFFFF});
  Report("smooth 640x480 to 1280x720", "pixman bilinear scale", Best([&] { smooth(); }),
         Best([&] { Composite(small.pixman, target.pixman, 1280, 720); }), frame);
  pixman_image_set_transform(small.pixman, nullptr);

  // A sixth of a turn about the centre.
  const int32_t angle = 2048 / 6;
  const double radians = angle * 2 * M_PI / 2048;
  pixman_transform_init_identity(&t);
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-640), pixman_double_to_fixed(-360));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(radians)),
                          pixman_double_to_fixed(-std::sin(radians)));
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(640), pixman_double_to_fixed(360));
  pixman_image_set_transform(large.pixman, &t);
  pixman_image_set_filter(large.pixman, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(large.pixman, PIXMAN_REPEAT_NONE);
  const Call rotate(BI_rotate, {kTarget, 0, kLarge, 0, static_cast<uint32_t>(angle), 0xFFFFFFFF});
  Report("rotate 1280x720 by 60 degrees", "pixman affine, nearest", Best([&] { rotate(); }),
         Best([&] { Composite(large.pixman, target.pixman, 1280, 720); }), frame);

  // A trapezoid: the top edge a half as wide as the bottom.
  const int32_t quad[8] = {320, 0, 0, 719, 1279, 719, 959, 0};
  // pixman maps the target back: row y of the trapezoid is scaled by
  // 1 / (0.5 + 0.5 y / 719) about its left end, a projective transform.
  struct pixman_f_transform forward = {{{1, 320.0 / 719, -320}, {0, 1, 0}, {0, 0.5 / 719, 0.5}}};
  pixman_transform_t projective;
  pixman_transform_from_pixman_f_transform(&projective, &forward);
  pixman_image_set_transform(large.pixman, &projective);
  const Call freemap(BI_freemap, {kTarget, InScript(quad), kLarge, 0, 0xFFFFFFFF});
  Report("freemap 1280x720 onto a trapezoid", "pixman projective, nearest", Best([&] { freemap(); }),
         Best([&] { Composite(large.pixman, target.pixman, 1280, 720); }), frame);
  pixman_image_set_transform(large.pixman, nullptr);

  // Nine pixels along each row.
  const int radius = 4;
  std::vector<pixman_fixed_t> kernel = {pixman_int_to_fixed(2 * radius + 1), pixman_int_to_fixed(1)};
  for (int i = 0; i < 2 * radius + 1; i++) kernel.push_back(pixman_double_to_fixed(1.0 / (2 * radius + 1)));
  pixman_image_set_filter(large.pixman, PIXMAN_FILTER_CONVOLUTION, kernel.data(), static_cast<int>(kernel.size()));
  pixman_image_set_repeat(large.pixman, PIXMAN_REPEAT_PAD);
  const Call blur(BI_blur, {kTarget, 0, 0, kLarge, 0, static_cast<uint32_t>(radius)});
  Report("blur 1280x720, radius 4 along rows", "pixman convolution 9x1", Best([&] { blur(); }),
         Best([&] { Composite(large.pixman, target.pixman, 1280, 720); }), frame);
  pixman_image_set_filter(large.pixman, PIXMAN_FILTER_NEAREST, nullptr, 0);

  // Water on a 640 x 480 effect: drops, a ripple step and the copy, per frame.
  const Call init(BI_ef_init, {0, kSmallTarget, 0, kSmall, 0});
  init();
  const Call blob(BI_ef_blob, {0, Float(320), Float(240), Float(40), Float(30)});
  const Call water(BI_ef_water, {0, Float(32)});
  const Call copy(BI_ef_copy, {0});
  blob();
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.99), pixman_double_to_fixed(0.99));
  pixman_image_set_transform(small.pixman, &t);
  pixman_image_set_filter(small.pixman, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(small.pixman, PIXMAN_REPEAT_NORMAL);
  const double ours = Best([&] {
    water();
    copy();
  });
  const double theirs = Best([&] { Composite(small.pixman, smallTarget.pixman, 640, 480); });
  Report("ef_water + ef_copy 640x480", "pixman bilinear, wrapping", ours, theirs, smallFrame);
  std::printf("  %-34s %8.0f frames per second\n", "water effect", 1 / ours);
  pixman_image_set_transform(small.pixman, nullptr);
  FreeAllEffects();
}

}  // namespace

int main() {
  BuildBlendTables();
  BindGraphicsBuiltins();
  std::printf("filters and effects, 32-bit\n");
  std::printf("goal: ratio <= 1 beside pixman where it is the reference\n");
  Screen.multiThreading = true;
  std::printf("rows split among threads\n");
  RunAll();
  Screen.multiThreading = false;
  std::printf("one thread\n");
  RunAll();
  return 0;
}
