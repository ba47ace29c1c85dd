// A sprite-heavy frame: 2000 sprites of 32 x 32 with alpha and 200 turned
// ones moving over a 1280 x 720 background, sp_draw of every layer per
// frame, beside pixman drawing the same frame in the same run (the
// background copied, OVER for each sprite, a bilinear turn for the turned
// ones). Then the frames where nothing moved and where one sprite moved.
// Everything runs with rows split among threads and on one thread; the
// ratio is our time over pixman's, so below 1 is faster.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "builtin_calls.h"
#include "graphics/blend_mode.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "graphics/sprite_records.h"
#include "vm/builtins.h"

namespace {

// The page is 1280 x 720 and each sprite picture is 32 x 32; planes 1 and 2 hold the background
// and the one picture that every sprite shares.
constexpr int32_t kWidth = 1280, kHeight = 720, kSide = 32;
constexpr int kFlat = 2000, kTurned = 200, kFrames = 120;
constexpr int32_t kBackground = 1, kPicture = 2;

// Seconds per frame, the best of three runs of kFrames frames.
double PerFrame(const std::function<void(int frame)> &frame) {
  // Keeps the fastest of three runs of kFrames frames, divided by kFrames, so one slow run from
  // other load does not count.
  double best = 1e30;
  for (int run = 0; run < 3; run++) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; f++) frame(f);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames);
  }
  return best;
}

// Gives pixman a view of the plane's own pixels in the arena, with the plane's pitch as the row
// stride in bytes, so pixman draws into the same memory that sp_draw uses.
pixman_image_t *Wrap(const Plane &plane) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, plane.width, plane.height,
                                  reinterpret_cast<uint32_t *>(ArenaBase + plane.bits), plane.pitch);
}

// Fills a plane from its own seeded generator, so every run draws the same pixels; background
// pixels are all opaque, and sprite pixels are, by thirds, fully transparent, opaque or
// translucent.
void FillPlane(const Plane &plane, uint32_t seed, bool spriteAlpha) {
  std::mt19937 random(seed);
  for (int32_t y = 0; y < plane.height; y++) {
    auto *row = reinterpret_cast<uint32_t *>(plane.Row(y));
    for (int32_t x = 0; x < plane.width; x++) {
      const uint32_t choice = random() % 3, pixel = random();
      row[x] = !spriteAlpha ? pixel | 0xFF000000
                            : choice == 0 ? 0 : choice == 1 ? pixel | 0xFF000000 : pixel;  // premultiplied enough
      // Translucent pixels are premultiplied, with each colour byte scaled by alpha; 0x80FF4020
      // becomes 0x80802010.
      if (spriteAlpha && choice == 2) {
        const uint32_t a = row[x] >> 24;
        uint32_t p = a << 24;
        for (int shift : {0, 8, 16}) p |= ((row[x] >> shift & 0xFF) * a / 255) << shift;
        row[x] = p;
      }
    }
  }
}

// The screen position and motion kept for one sprite, copied into its sprite record by step.
struct Mover {
  uint32_t sprite;
  int32_t x, y, dx, dy;
  int16_t turn;
};

// A zero pixman time marks a figure with nothing to compare against; it is printed in milliseconds
// instead of frames per second.
void Report(const char *what, double ours, double theirs) {
  if (theirs > 0)
    std::printf("  %-38s %8.0f fps  pixman %8.0f fps   ratio %.2f\n", what, 1 / ours, 1 / theirs, ours / theirs);
  else
    std::printf("  %-38s %8.3f ms\n", what, ours * 1e3);
}

void RunAll() {
  if (!StartGraphics()) std::exit(1);
  PlacePlane(kBackground, CreatePlane(kWidth, kHeight, 32));
  PlacePlane(kPicture, CreatePlane(kSide, kSide, 32));
  // Plane 0 is the page that sp_draw draws into, and pixman later writes to its pixels too.
  const Plane &background = *FindPlane(kBackground), &picture = *FindPlane(kPicture), &page = *FindPlane(0);
  FillPlane(background, 1, false);
  FillPlane(picture, 2, true);
  Call(BI_sp_setbg, {kBackground})();
  // The blend record uses mode 5 with alpha 255, and every sprite shares it.
  const uint32_t mode = ArenaAlloc(12, true);
  ArenaStore(mode, BlendMode{.mode = 5, .alpha = 255});

  std::mt19937 random(3);
  std::vector<Mover> movers;
  for (int i = 0; i < kFlat + kTurned; i++) {
    // Steps dx and dy run from -3 to 3; flat sprites get a turn of 0, and turned ones get 8 to 23
    // per frame.
    Mover m{0, static_cast<int32_t>(random() % kWidth), static_cast<int32_t>(random() % kHeight),
            static_cast<int32_t>(random() % 7) - 3, static_cast<int32_t>(random() % 7) - 3,
            static_cast<int16_t>(i < kFlat ? 0 : 8 + random() % 16)};
    // The first kFlat sprites go on layer 0 and the turned ones on layer 1; the value returned is
    // the record's arena address.
    m.sprite = Call(BI_sp_set, {static_cast<uint32_t>(i < kFlat ? 0 : 1), 2, static_cast<uint32_t>(m.x),
                                static_cast<uint32_t>(m.y), kPicture, 0, mode})();
    auto &record = *reinterpret_cast<SpriteRecord *>(ArenaBase + m.sprite);
    // With the anchor at the picture's centre, x and y name the centre and a turn pivots there;
    // the pixman side subtracts kSide / 2 to match.
    record.anchorX = record.anchorY = kSide / 2;
    movers.push_back(m);
  }
  auto step = [&](Mover &m, int frame) {
    // Adding kWidth keeps the left side non-negative, because dx is at least -3 and % keeps the
    // sign: x 0 with dx -3 gives 1277.
    m.x = (m.x + m.dx + kWidth) % kWidth;
    m.y = (m.y + m.dy + kHeight) % kHeight;
    auto &record = *reinterpret_cast<SpriteRecord *>(ArenaBase + m.sprite);
    record.x = m.x;
    record.y = m.y;
    record.angle = static_cast<int16_t>(m.turn * frame);
    // Marks the record to be drawn again on the next sp_draw.
    record.flags |= kSpriteRedrawOnce;
  };
  // ~0u is the word -1, which asks for every layer.
  const Call draw(BI_sp_draw, {~0u, 0});
  const double ours = PerFrame([&](int frame) {
    for (Mover &m : movers) step(m, frame);
    draw();
  });

  // pixman: the background, then each sprite OVER, the turned ones through
  // a bilinear transform about their centres.
  pixman_image_t *to = Wrap(page), *bg = Wrap(background), *sprite = Wrap(picture);
  // The filter stays set on the image, so only the transform changes per sprite.
  pixman_image_set_filter(sprite, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  const double theirs = PerFrame([&](int frame) {
    // SRC copies the background over the whole page, as the bottom layer of each frame.
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, to, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    for (int i = 0; i < kFlat + kTurned; i++) {
      Mover &m = movers[static_cast<size_t>(i)];
      const int32_t x = (m.x + frame) % kWidth - kSide / 2, y = (m.y + frame) % kHeight - kSide / 2;
      if (i < kFlat) {
        pixman_image_composite32(PIXMAN_OP_OVER, sprite, nullptr, to, 0, 0, 0, 0, x, y, kSide, kSide);
        continue;
      }
      // A full turn is 2048 units here: a turn of 8 at frame 64 gives 512, a quarter turn.
      const double angle = 2 * M_PI * (m.turn * frame % 2048) / 2048.0;
      // The bounding box of the turned square; at 45 degrees, 32 * 1.414 is 45, plus 1 gives 46.
      const int32_t box = static_cast<int32_t>(kSide * (std::fabs(std::cos(angle)) + std::fabs(std::sin(angle)))) + 1;
      pixman_transform_t t;
      pixman_transform_init_identity(&t);
      // The transform maps destination to source, so the steps are: move the box centre to the
      // origin, rotate, then move to the sprite's centre at 16, 16.
      pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-box / 2), pixman_int_to_fixed(-box / 2));
      pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(angle)),
                              pixman_double_to_fixed(std::sin(angle)));
      pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(kSide / 2), pixman_int_to_fixed(kSide / 2));
      pixman_image_set_transform(sprite, &t);
      pixman_image_composite32(PIXMAN_OP_OVER, sprite, nullptr, to, 0, 0, 0, 0, x, y, box, box);
      // Cleared so the next sprite, if flat, is drawn unturned.
      pixman_image_set_transform(sprite, nullptr);
    }
  });
  Report("2200 sprites moving, sp_draw", ours, theirs);

  // Nothing moved: the sprites are drawn once, then left alone.
  for (Mover &m : movers) reinterpret_cast<SpriteRecord *>(ArenaBase + m.sprite)->flags &= ~kSpriteRedrawAlways;
  // One draw after the flags change, so the timed frames start from the state that was last drawn.
  draw();
  Report("nothing moved", PerFrame([&](int) { draw(); }), 0);
  Report("one sprite moved", PerFrame([&](int frame) {
           // Only the first sprite is moved, so each frame has one sprite's change to redraw.
           step(movers[0], frame);
           draw();
         }),
         0);
  // Dropping the wrappers leaves the plane pixels alone, and EndGraphics follows.
  for (pixman_image_t *image : {to, bg, sprite}) pixman_image_unref(image);
  EndGraphics();
}

}  // namespace

int main() {
  BindGraphicsBuiltins();
  std::printf("sprites: %d flat and %d turned 32 x 32 sprites with alpha on %d x %d x 32\n", kFlat, kTurned, kWidth,
              kHeight);
  std::printf("goals: at least 240 fps on one thread, ratio <= 1\n");
  // Each pass builds the whole scene again, first with rows split among threads, then on one
  // thread.
  for (bool threads : {true, false}) {
    std::printf("%s\n", threads ? "rows split among threads" : "one thread");
    Screen = {kWidth, kHeight, 32, threads};
    RunAll();
  }
  return 0;
}
