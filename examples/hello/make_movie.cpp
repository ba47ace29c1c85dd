// Writes the hello game's opening movie, made here rather than kept as a
// binary: three seconds of a sun rising out of a night sky into dawn, with
// a soft rising chord.
//
//   make_movie FILE.mpg
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "movie_writer.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 25, kSeconds = 3;

// Picture i: the sky brightens from night blue to dawn orange while the
// sun's disc rises from behind the ground line.
void DrawPicture(int i, uint8_t *rgb) {
  const double t = i / double(kFps * kSeconds);
  const double sunX = kWidth * 0.5, sunY = kHeight * (0.95 - 0.5 * t), sunR = 28;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const double h = y / double(kHeight);
      double r = 10 + t * (240 - 200 * h), g = 14 + t * (130 - 60 * h), b = 60 + (1 - t) * 60 - 40 * h;
      const double d = std::hypot(x - sunX, y - sunY);
      if (d < sunR)
        r = 255, g = 220, b = 120;
      else if (d < sunR * 2.5) {
        const double glow = (sunR * 2.5 - d) / (sunR * 1.5) * t;
        r += (255 - r) * glow, g += (200 - g) * glow * 0.8;
      }
      if (y > kHeight * 0.8) r *= 0.25, g *= 0.3, b *= 0.3;  // the ground, dark against the light
      uint8_t *p = rgb + (y * kWidth + x) * 3;
      p[0] = static_cast<uint8_t>(std::lround(std::clamp(r, 0.0, 255.0)));
      p[1] = static_cast<uint8_t>(std::lround(std::clamp(g, 0.0, 255.0)));
      p[2] = static_cast<uint8_t>(std::lround(std::clamp(b, 0.0, 255.0)));
    }
}

// The chord's notes come in one after another and the whole fades out.
void Sound(double t, float *left, float *right) {
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  double v = 0;
  for (int n = 0; n < 4; n++) {
    const double start = n * 0.4;
    if (t >= start) v += std::sin(2 * M_PI * notes[n] * t) * std::min(1.0, (t - start) * 8) * 0.12;
  }
  *left = *right = static_cast<float>(v * std::clamp((kSeconds - t) / 0.8, 0.0, 1.0));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_movie FILE.mpg\n");
    return 2;
  }
  if (!WriteMovie(argv[1], {kWidth, kHeight, kFps, kSeconds, DrawPicture, Sound})) {
    std::fprintf(stderr, "make_movie: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
