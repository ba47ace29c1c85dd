// Makes everything the demo game shows and plays, at build time and the same
// on every build (fixed seeds): the pictures, the sounds and music, and the
// opening movie. Nothing here is drawn by hand; each asset is a small
// procedure over a few colours of one night-sky palette.
//
//   make_assets OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media_writers.h"
#include "movie_writer.h"

namespace {

// ---- Colour, noise and randomness -----------------------------------------

struct Rgb {
  double r, g, b;
};

constexpr Rgb Hex(uint32_t c) { return {(c >> 16) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0}; }
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb Add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

double Smooth(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// The palette: deep navy, violet and teal, with warm gold for what matters.
constexpr Rgb kNavy = Hex(0x060A1C), kViolet = Hex(0x3C2A6E), kTeal = Hex(0x2A6E80), kGold = Hex(0xFFCC55);
constexpr Rgb kStarColours[] = {Hex(0xDCE6FF), Hex(0xFFFFFF), Hex(0xFFE8C4), Hex(0xC8F0FF)};

// xorshift32: the same numbers on every compiler, unlike <random>'s
// distributions.
struct Random {
  uint32_t state;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 4294967296.0;
  }
  double Range(double low, double high) { return low + (high - low) * Next(); }
};

double Lattice(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (h ^ (h >> 16)) / 4294967296.0;
}

// Smooth value noise from 0 to 1 whose lattice repeats every `period` cells
// down the picture, so a picture made of it tiles vertically.
double Noise(double x, double y, int period, uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = Smooth(0, 1, x - x0), fy = Smooth(0, 1, y - y0);
  const int ya = ((y0 % period) + period) % period, yb = (ya + 1) % period;
  const double top = Lattice(x0, ya, seed) + (Lattice(x0 + 1, ya, seed) - Lattice(x0, ya, seed)) * fx;
  const double bottom = Lattice(x0, yb, seed) + (Lattice(x0 + 1, yb, seed) - Lattice(x0, yb, seed)) * fx;
  return top + (bottom - top) * fy;
}

// Octaves of noise, each twice as fine and half as strong; still tiling.
double Fractal(double x, double y, int period, uint32_t seed, int octaves) {
  double sum = 0, weight = 0.5, total = 0;
  for (int i = 0; i < octaves; i++, x *= 2, y *= 2, period *= 2, weight *= 0.5) {
    sum += weight * Noise(x, y, period, seed + i);
    total += weight;
  }
  return sum / total;
}

// ---- Canvases ---------------------------------------------------------------

// Premultiplied colour and coverage, so light adds up and layers stack.
struct Pixel {
  double r, g, b, a;
};

// Four bytes of an Image from a straight colour and its coverage.
void Store(uint8_t *out, Rgb c, double a) {
  const double channel[4] = {c.r, c.g, c.b, a};
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(std::lround(std::clamp(channel[i], 0.0, 1.0) * 255));
}

struct Canvas {
  int width, height;
  std::vector<Pixel> pixels;

  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Pixel{0, 0, 0, 0}) {}
  Pixel &At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }

  // Paints an opaque colour `over` the pixel by coverage `k`.
  void Over(int x, int y, Rgb c, double k) {
    Pixel &p = At(x, y);
    p = {p.r * (1 - k) + c.r * k, p.g * (1 - k) + c.g * k, p.b * (1 - k) + c.b * k, p.a * (1 - k) + k};
  }

  // Adds a round Gaussian of light (a star, a glow); on a tiling canvas it
  // wraps over the bottom edge to the top.
  void Glow(double cx, double cy, double sigma, Rgb c, double strength, bool wrap) {
    const int reach = static_cast<int>(std::ceil(sigma * 3.5));
    for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; y++) {
      const int row = wrap ? (y % height + height) % height : y;
      if (row < 0 || row >= height) continue;
      for (int x = std::max(0, static_cast<int>(cx) - reach); x <= std::min(width - 1, static_cast<int>(cx) + reach);
           x++) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double k = strength * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        Pixel &p = At(x, row);
        p = {p.r + c.r * k, p.g + c.g * k, p.b + c.b * k, std::min(1.0, p.a + k)};
      }
    }
  }

  Image ToImage() const {
    Image image = {width, height, std::vector<uint8_t>(pixels.size() * 4)};
    for (size_t i = 0; i < pixels.size(); i++) {
      const Pixel &p = pixels[i];
      const double unit = p.a > 0 ? 1 / p.a : 0;  // light beyond white saturates
      Store(&image.rgba[i * 4], {p.r * unit, p.g * unit, p.b * unit}, p.a);
    }
    return image;
  }
};

// A sprite from a function giving the straight colour and coverage at a
// point, sampled 4x4 times a pixel for soft edges. Where nothing covers a
// pixel it keeps the colour at its centre, so scaling by filtering shows no
// dark fringe.
using Shader = Pixel (*)(double x, double y);

Image Render(int width, int height, Shader shade) {
  Image image = {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  constexpr int kGrid = 4;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      Pixel sum = {0, 0, 0, 0};
      for (int s = 0; s < kGrid * kGrid; s++) {
        const Pixel p = shade(x + (s % kGrid + 0.5) / kGrid, y + (s / kGrid + 0.5) / kGrid);
        sum = {sum.r + p.r * p.a, sum.g + p.g * p.a, sum.b + p.b * p.a, sum.a + p.a};
      }
      Rgb colour = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a};
      if (sum.a == 0) {
        const Pixel centre = shade(x + 0.5, y + 0.5);
        colour = {centre.r, centre.g, centre.b};
      }
      Store(&image.rgba[(static_cast<size_t>(y) * width + x) * 4], colour, sum.a / (kGrid * kGrid));
    }
  return image;
}

Pixel Cover(Rgb c, double a) { return {c.r, c.g, c.b, std::clamp(a, 0.0, 1.0)}; }

// ---- Backgrounds -------------------------------------------------------------

constexpr int kWidth = 640, kHeight = 480, kHorizon = 400;

// Scatters stars: most faint and small, a few bright, fewer still with a halo
// and four thin rays. `dim` says how much quieter a star is at a point.
void Stars(Canvas *canvas, Random *random, int count, double brightness, double size, double haloChance, bool wrap,
           double (*dim)(double x, double y)) {
  for (int i = 0; i < count; i++) {
    const double x = random->Range(0, canvas->width), y = random->Range(0, canvas->height);
    const double u = random->Next();
    const Rgb colour = kStarColours[static_cast<int>(random->Next() * 4)];
    const double quiet = dim(x, y);
    const double strength = brightness * (0.2 + 0.8 * u * u * u) * quiet;
    canvas->Glow(x, y, size * (0.45 + 0.45 * u * u), colour, strength, wrap);
    if (random->Next() < haloChance * quiet && u > 0.5) {
      canvas->Glow(x, y, 3.5 + 3 * u, colour, 0.08 * brightness, wrap);
      for (int ray = -9; ray <= 9; ray++) {
        const double fade = 0.18 * brightness * std::exp(-std::abs(ray) / 3.0);
        canvas->Glow(x + ray, y, 0.5, colour, fade, wrap);
        canvas->Glow(x, y + ray, 0.5, colour, fade, wrap);
      }
    }
  }
}

double Unchanged(double, double) { return 1; }

// The title screen's sky, top to horizon.
Rgb TitleSky(double x, double y) {
  static const struct {
    double y;
    Rgb colour;
  } kStops[] = {{0, Hex(0x03050F)},   {140, Hex(0x080D2A)}, {250, Hex(0x181646)},          {320, Hex(0x30286A)},
                {360, Hex(0x3E3C82)}, {385, Hex(0x3A6490)}, {kHorizon + 10, Hex(0x44A0A8)}};
  size_t i = 1;
  while (i + 1 < std::size(kStops) && kStops[i].y < y) i++;
  const double t = std::clamp((y - kStops[i - 1].y) / (kStops[i].y - kStops[i - 1].y), 0.0, 1.0);
  Rgb sky = Mix(kStops[i - 1].colour, kStops[i].colour, t);
  // The horizon glows teal, most away from the moon.
  const double glow = Smooth(280, kHorizon + 10, y) * (0.6 + 0.4 * std::exp(-std::pow((x - 220) / 260, 2)));
  return Add(sky, Scale(kTeal, 0.25 * glow));
}

// The top of three hill ranges, back to front, at x.
double HillTop(int range, double x) {
  static const struct {
    double base, amplitude, frequency, phase;
    uint32_t seed;
  } kRanges[] = {{396, 15, 1.0 / 170, 0.7, 41}, {420, 14, 1.0 / 120, 2.1, 42}, {452, 10, 1.0 / 90, 4.0, 43}};
  const auto &r = kRanges[range];
  return r.base -
         r.amplitude * (std::sin(x * r.frequency + r.phase) + 0.5 * std::sin(x * r.frequency * 2.3 + r.phase)) -
         12 * Fractal(x / 60, 0, 1 << 20, r.seed, 4);
}

// Small pine trees stand on the front range: where, and how tall.
constexpr double kTrees[][2] = {{38, 16}, {52, 11}, {118, 14}, {470, 12}, {486, 18}, {503, 13}, {590, 15}, {604, 10}};

bool InTree(double x, double y, const double *feet) {
  for (size_t i = 0; i < std::size(kTrees); i++) {
    const double up = (feet[i] - y) / kTrees[i][1];  // 0 at the foot, 1 at the tip
    if (up >= 0 && up <= 1 && std::abs(x - kTrees[i][0]) < (1 - up) * kTrees[i][1] * 0.32 + (up < 0.1 ? 0.8 : 0))
      return true;
  }
  return false;
}

Image Title() {
  Canvas canvas(kWidth, kHeight);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const Rgb sky = TitleSky(x + 0.5, y + 0.5);
      canvas.At(x, y) = {sky.r, sky.g, sky.b, 1};
    }

  // A faint milky band across the upper left, cloudy and uneven: along the
  // line where x * 0.52 + y * 0.85 (nearly a unit normal) is kBand.
  constexpr double kBand = 165;
  for (int y = 0; y < kHorizon; y++)
    for (int x = 0; x < kWidth; x++) {
      const double across = (x * 0.52 + y * 0.85 - kBand) / 70;  // distance from the band's line, in widths
      const double cloud = Fractal(x / 45.0, y / 45.0, 1 << 20, 7, 5);
      const double k = std::exp(-across * across) * Smooth(0.35, 0.8, cloud) * 0.22;
      const Rgb band = Mix(Hex(0x8C86C8), Hex(0x9ED2E0), cloud);
      Pixel &p = canvas.At(x, y);
      p = {p.r + band.r * k, p.g + band.g * k, p.b + band.b * k, 1};
    }

  // The middle stays calm for the title and the menu.
  const auto calm = [](double x, double y) -> double {
    const double inside = Smooth(150, 190, x) * Smooth(490, 450, x) * Smooth(90, 130, y) * Smooth(370, 330, y);
    return 1 - 0.65 * inside;
  };
  Random random = {20261214};
  Stars(&canvas, &random, 420, 1.0, 1.0, 0.1, false, calm);
  for (int i = 0; i < 260; i++) {  // the band's dust of tiny stars
    const double along = random.Range(-300, 300), off = random.Range(-1, 1) * random.Range(0, 60);
    const double x = kBand * 0.52 + along * 0.85 + off * 0.52, y = kBand * 0.85 - along * 0.52 + off * 0.85;
    if (x >= 0 && y >= 0 && y < kHorizon)
      canvas.Glow(x, y, 0.45, kStarColours[i % 4], 0.35 * random.Next() * calm(x, y), false);
  }

  // A crescent moon: the lit sliver of a disc whose dark part hides the
  // stars behind it, in a warm halo.
  const double mx = 528, my = 104, mr = 50, sx = mx - 22, sy = my - 14, sr = 47;
  canvas.Glow(mx + 10, my, 46, Hex(0xFFD898), 0.12, false);
  for (int y = 20; y < 190; y++)
    for (int x = 440; x < 620; x++) {
      const double d = std::hypot(x + 0.5 - mx, y + 0.5 - my), shadow = std::hypot(x + 0.5 - sx, y + 0.5 - sy);
      const double disc = Smooth(mr + 0.7, mr - 0.7, d), lit = disc * Smooth(sr - 0.8, sr + 0.8, shadow);
      const double marks = 0.86 + 0.14 * Fractal(x / 9.0, y / 9.0, 1 << 20, 5, 3);
      canvas.Over(x, y, Mix(TitleSky(x, y), Hex(0x1C2046), 0.5), disc * 0.85);
      canvas.Over(x, y, Scale(Mix(Hex(0xFFF4D6), Hex(0xF4D890), Smooth(0, mr, shadow - sr)), marks), lit);
    }

  // Hills in three ranges, lighter with distance, and a few pines on the
  // front one; sampled 4x4 for smooth outlines.
  static const Rgb kHills[] = {Hex(0x221C4C), Hex(0x130F30), Hex(0x070716)};
  std::vector<double> tops[3];  // at each column of samples
  for (int range = 0; range < 3; range++)
    for (int i = 0; i < kWidth * 4; i++) tops[range].push_back(HillTop(range, (i + 0.5) / 4));
  double feet[std::size(kTrees)];
  for (size_t i = 0; i < std::size(kTrees); i++) feet[i] = HillTop(2, kTrees[i][0]) + 3;
  for (int y = 330; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      for (int range = 0; range < 3; range++) {
        int inside = 0;
        for (int s = 0; s < 16; s++) {
          const double sy = y + (s / 4 + 0.5) / 4;
          inside += sy > tops[range][x * 4 + s % 4] || (range == 2 && InTree(x + (s % 4 + 0.5) / 4, sy, feet));
        }
        // Mist lies low in the valleys behind the front range.
        const double mist = range < 2 ? 0.14 * Smooth(tops[range][x * 4], tops[range][x * 4] + 50, y) : 0;
        canvas.Over(x, y, Mix(kHills[range], kTeal, mist), inside / 16.0);
      }
  return canvas.ToImage();
}

// Nebula clouds over deep space; every field tiles down the picture.
Rgb SpaceAt(int x, int y) {
  const double wx = x / 150.0, wy = y / 160.0;  // 480 rows are 3 cells of the coarsest noise
  const double warp = Fractal(wx + 5.2, wy, 3, 31, 3) - 0.5;
  const double violet = Smooth(0.42, 0.78, Fractal(wx + warp, wy + warp, 3, 11, 5));
  const double teal = Smooth(0.5, 0.82, Fractal(wx * 1.3 - warp, wy * 1.0 + warp, 3, 23, 5));
  const double dust = Fractal(wx * 3, wy * 3, 9, 37, 3);
  Rgb c = Mix(kNavy, Hex(0x0A1030), dust);
  c = Add(c, Scale(kViolet, 0.55 * violet));
  c = Add(c, Scale(kTeal, 0.4 * teal));
  return c;
}

Image Space() {
  Canvas canvas(kWidth, kHeight);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const Rgb c = SpaceAt(x, y);
      canvas.At(x, y) = {c.r, c.g, c.b, 1};
    }
  Random random = {1977};
  Stars(&canvas, &random, 380, 0.45, 1.0, 0, true, Unchanged);
  return canvas.ToImage();
}

Image StarLayer() {
  Canvas canvas(kWidth, kHeight);
  Random random = {4242};
  Stars(&canvas, &random, 80, 1.6, 1.5, 0.35, true, Unchanged);
  return canvas.ToImage();
}

// ---- Sprites -------------------------------------------------------------------

// Lambert light from the upper left, with a little ambient.
double Light(double nx, double ny, double nz) {
  const double lx = -0.5, ly = -0.6, lz = 0.62;
  return 0.28 + 0.72 * std::max(0.0, nx * lx + ny * ly + nz * lz);
}

bool InPolygon(const double (*points)[2], int count, double x, double y) {
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++)
    if ((points[i][1] > y) != (points[j][1] > y) &&
        x < points[j][0] + (y - points[j][1]) * (points[i][0] - points[j][0]) / (points[i][1] - points[j][1]))
      inside = !inside;
  return inside;
}

// Nose up; a rounded body tapering to the nose, swept wings, a glass
// cockpit, teal trim and a dark nozzle at the tail.
Pixel Ship(double x, double y) {
  const double dx = x - 24;
  static const double kWing[][2] = {{24, 17}, {45, 35}, {45, 40}, {40, 40}, {24, 33}};  // the right one
  const double along = (y - 3) / 38;                                                    // 0 at the nose, 1 at the tail
  const double halfWidth = 7.6 * std::sqrt(std::clamp(along, 0.0, 1.0)) * (1.12 - 0.3 * along);
  const bool inBody = along >= 0 && along <= 1 && std::abs(dx) < halfWidth;
  if (inBody) {
    const double n = std::clamp(dx / halfWidth, -0.99, 0.99);
    double shade = Light(n, -0.25, std::sqrt(1 - n * n));
    Rgb c = Mix(Hex(0x5E6880), Hex(0xF4F8FF), shade * shade);
    if (std::abs(dx) < 1.1 && along > 0.55 && along < 0.93) c = Mix(c, kTeal, 0.7);       // spine stripe
    if (along > 0.62 && along < 0.7) c = Mix(Hex(0x2FB8C8), Hex(0xA8F4FF), shade - 0.3);  // teal band
    const double cockpit = std::hypot(dx / 3.4, (y - 16) / 6.2);
    if (cockpit < 1) {
      const double glint = std::exp(-std::pow(std::hypot(dx + 1.2, y - 13.5) / 1.6, 2));
      c = Add(Mix(Hex(0x0C1C40), Hex(0x1E5A8C), 1 - cockpit), Scale(Hex(0xC8F6FF), 0.9 * glint));
    }
    if (along > 0.95) c = Hex(0x2A2E3A);  // the nozzle
    return Cover(c, 1);
  }
  if (InPolygon(kWing, 5, 24 + std::abs(dx), y)) {
    // Lit towards the upper-left wing; the swept leading edge is teal,
    // with a light at each tip.
    const double edge = (y - 17) - (std::abs(dx)) * 18.0 / 21;  // 0 on the leading edge
    Rgb c = Mix(Hex(0x7C869C), Hex(0xD8DEEA), dx < 0 ? 0.8 : 0.45);
    if (edge < 2.2) c = Mix(Hex(0x2AA8BC), Hex(0x7CE8F4), dx < 0 ? 0.7 : 0.3);
    if (std::hypot(std::abs(dx) - 19.5, y - 37.5) < 1.6) c = dx < 0 ? Hex(0xFF6A6A) : Hex(0x7CFF9A);
    return Cover(c, 1);
  }
  return Cover(Hex(0xD8DEEA), 0);
}

// White-yellow where it leaves the nozzle, orange and fading at the tip.
Pixel Flame(double x, double y) {
  const double along = y / 24, half = 5.6 * std::pow(1 - along, 0.6) + 0.3;
  const double across = std::abs(x - 8) / half;
  const double heat = (1 - along) * (1 - 0.7 * across * across);
  const Rgb c = heat > 0.45 ? Mix(Hex(0xFFD04A), Hex(0xFFFCEC), Smooth(0.45, 0.85, heat))
                            : Mix(Hex(0xFF4A14), Hex(0xFFD04A), Smooth(0.05, 0.45, heat));
  return Cover(c, Smooth(1, 0.45, across) * std::pow(1 - along, 0.7));
}

// A golden five-pointed star raised like a pyramid, each of its ten facets
// lit by its own slope, in a soft glow.
Pixel Star(double x, double y) {
  const double cx = 16, cy = 16.5, outer = 12.2, inner = 5.1;
  double points[10][2];
  for (int i = 0; i < 10; i++) {
    const double angle = -M_PI / 2 + i * M_PI / 5, r = i % 2 == 0 ? outer : inner;
    points[i][0] = cx + r * std::cos(angle);
    points[i][1] = cy + r * std::sin(angle);
  }
  const double glow = 0.55 * std::exp(-std::pow(std::hypot(x - cx, y - cy) / 8.5, 2));
  if (!InPolygon(points, 10, x, y)) return Cover(kGold, glow);
  double angle = std::atan2(y - cy, x - cx) + M_PI / 2;
  if (angle < 0) angle += 2 * M_PI;
  const int facet = static_cast<int>(angle / (M_PI / 5)) % 10;
  const double *a = points[facet], *b = points[(facet + 1) % 10];
  constexpr double kRise = 4.5;  // of the centre above the points
  // The facet's normal: the cross product of its two edges from the raised centre.
  const double ux = a[0] - cx, uy = a[1] - cy, vx = b[0] - cx, vy = b[1] - cy;
  double nx = kRise * (vy - uy), ny = kRise * (ux - vx), nz = ux * vy - uy * vx;
  if (nz < 0) nx = -nx, ny = -ny, nz = -nz;  // the side facing the viewer
  const double length = std::hypot(nx, ny, nz);
  const double shade = Light(nx / length, ny / length, nz / length);
  return Cover(Mix(Hex(0xB8741A), Hex(0xFFF2A8), shade), 1);
}

// A lumpy rock: a sphere with a wavy outline and rough surface, three
// craters, lit from the upper left. Shading comes from the height field's
// slope.
double RockRadius(double angle) {
  return 19 + 1.7 * std::sin(3 * angle + 1) + 1.1 * std::sin(5 * angle + 2.3) + 0.7 * std::sin(8 * angle + 0.4);
}

constexpr double kCraters[][3] = {{-6, -5, 5.5}, {6, 5, 4.2}, {-3, 9, 3.2}};  // x, y, radius

double RockHeight(double x, double y) {
  // A sphere squashed to the outline: smooth in the middle, steep at the rim.
  const double out = std::hypot(x, y) / RockRadius(std::atan2(y, x));
  double h = 19 * std::sqrt(std::max(0.0, 1 - out * out)) + 0.9 * Fractal(x / 5 + 10, y / 5 + 10, 1 << 20, 77, 3);
  for (const auto &crater : kCraters) {
    const double q = std::hypot(x - crater[0], y - crater[1]) / crater[2];
    h += (q < 1 ? -4.5 * (1 - q * q) * (1 - q * q) : 0) + 0.6 * std::exp(-std::pow((q - 1) / 0.25, 2));
  }
  return h;
}

Pixel Rock(double x, double y) {
  const double px = x - 24, py = y - 24;
  const double d = std::hypot(px, py), edge = RockRadius(std::atan2(py, px));
  const double e = 0.3, hx = (RockHeight(px + e, py) - RockHeight(px - e, py)) / (2 * e),
               hy = (RockHeight(px, py + e) - RockHeight(px, py - e)) / (2 * e);
  const double length = std::hypot(hx, hy, 1.0);
  const double shade = Light(-hx / length, -hy / length, 1 / length);
  const double grain = Fractal(x / 3, y / 3, 1 << 20, 91, 3);
  double floor = 1;  // crater floors lie in dust and shadow
  for (const auto &crater : kCraters)
    floor = std::min(floor, 0.75 + 0.25 * Smooth(0.4, 1, std::hypot(px - crater[0], py - crater[1]) / crater[2]));
  const Rgb c = Scale(Mix(Hex(0x3A302A), Mix(Hex(0xB0A08C), Hex(0x8C8078), grain), shade), floor);
  return Cover(c, d < edge ? 1 : 0);
}

// White in the middle, then yellow, fading to nothing at the rim.
Pixel Spark(double x, double y) {
  const double d = std::hypot(x - 8, y - 8) / 8;
  const Rgb c = Mix(Hex(0xFFFFFF), Hex(0xFFC840), Smooth(0.05, 0.6, d));
  return Cover(c, std::exp(-d * d * 3.5) * Smooth(1.0, 0.75, d));
}

// The classic heart curve, with a shine on the upper left lobe and a dark
// rim.
Pixel Heart(double x, double y) {
  const double u = (x - 8) / 6.6, v = (8.6 - y) / 6.6;
  const double f = std::pow(u * u + v * v - 1, 3) - u * u * v * v * v;
  const double shine = std::exp(-std::pow(std::hypot(x - 5.2, y - 5.4) / 1.8, 2));
  Rgb c = Mix(Hex(0xE8283C), Hex(0x9C1026), Smooth(4, 14, y));
  c = Mix(c, Hex(0xFFD4DC), 0.85 * shine);
  if (f > -0.08) c = Hex(0x6A0818);
  return Cover(c, f < 0 ? 1 : 0);
}

// A translucent dark-blue panel with rounded corners and a thin light
// border.
Pixel Panel(double x, double y) {
  constexpr double kW = 320, kH = 240, kRadius = 16;
  const double qx = std::max(std::abs(x - kW / 2) - (kW / 2 - 1 - kRadius), 0.0);
  const double qy = std::max(std::abs(y - kH / 2) - (kH / 2 - 1 - kRadius), 0.0);
  const double outside = std::hypot(qx, qy) - kRadius;  // below 0 inside
  if (outside > 0) return Cover(Hex(0x9CC0FF), 0);
  if (outside > -1.6) return Cover(Hex(0x9CC0FF), 0.85);
  if (outside > -3.2) return Cover(Hex(0x0A1028), 0.75);
  return Cover(Mix(Hex(0x1C2A5C), Hex(0x0C1434), y / kH), 180 / 255.0);
}

// ---- Sounds --------------------------------------------------------------------

constexpr int kMusicRate = 44100, kEffectRate = 22050;

double Note(int midi) { return 440 * std::pow(2.0, (midi - 69) / 12.0); }

// A struck tone: a sine with soft overtones under a quick attack and an
// exponential decay.
double Bell(double hertz, double t, double decay, double brightness) {
  if (t < 0) return 0;
  const double w = 2 * M_PI * hertz * t;
  return std::min(1.0, t * 300) * std::exp(-t / decay) *
         (std::sin(w) + brightness * (0.4 * std::sin(2 * w) + 0.12 * std::sin(3 * w)));
}

// The music: 8 bars of 4/4 at 120 beats a minute over Am9, Fmaj7, Cmaj7 and
// G6/9 twice. A pad holds each chord, an arpeggio of eighths with echoes
// runs over it, a bass plays root and fifth. Whatever rings past the end
// sounds again at the start, so the loop has no seam.
constexpr int kBars = 8, kEighths = 8;
constexpr double kEighth = 0.25;
constexpr int kChords[4][4] = {{57, 60, 64, 71}, {53, 57, 60, 64}, {48, 55, 59, 64}, {55, 59, 64, 69}};
constexpr int kBass[4] = {45, 41, 36, 43};
constexpr int kArpeggio[kEighths] = {0, 1, 2, 3, 2, 1, 3, 2};  // chord notes, an octave up

Sound Music() {
  const size_t frames = static_cast<size_t>(kBars * kEighths * kEighth * kMusicRate);
  Sound music = {kMusicRate, 2, std::vector<float>(frames * 2)};
  const auto add = [&](double start, double seconds, double left, double right, const auto &voice) {
    const int64_t first = std::lround(start * kMusicRate), length = std::lround(seconds * kMusicRate);
    for (int64_t i = 0; i < length; i++) {
      const double v = voice(static_cast<double>(i) / kMusicRate);
      const size_t at = static_cast<size_t>(((first + i) % int64_t(frames) + int64_t(frames)) % int64_t(frames));
      music.samples[at * 2] += static_cast<float>(v * left);
      music.samples[at * 2 + 1] += static_cast<float>(v * right);
    }
  };
  const double bar = kEighths * kEighth;
  for (int b = 0; b < kBars; b++) {
    const int *chord = kChords[b % 4];
    // The pad: a soft tone of four harmonics a note, tuned a little apart
    // left and right, swelling in and out across the bar line.
    for (int n = 0; n < 4; n++)
      for (int side = 0; side < 2; side++)
        add(b * bar - 0.3, bar + 0.9, side == 0 ? 1 : 0, side == 0 ? 0 : 1, [&](double t) {
          const double envelope = Smooth(0, 0.6, t) * Smooth(bar + 0.9, bar + 0.1, t);
          double v = 0;
          for (int k = 1; k <= 4; k++)
            v += std::sin(2 * M_PI * Note(chord[n]) * (1 + (side ? 0.0025 : -0.0025)) * k * t + n + k) / (k * k);
          return 0.045 * envelope * v;
        });
    for (int step = 0; step < kEighths; step++) {
      const double hertz = Note(chord[kArpeggio[step]] + 12);
      const double pan = 0.5 + 0.3 * std::sin(step * M_PI / 4 + b);
      for (int echo = 0; echo < 4; echo++) {  // dotted-eighth echoes, trading sides
        const double gain = 0.11 * std::pow(0.42, echo), p = echo % 2 ? 1 - pan : pan;
        add((b * kEighths + step) * kEighth + echo * 0.375, 1.4, gain * (1 - p), gain * p,
            [&](double t) { return Bell(hertz, t, 0.35, 0.6); });
      }
    }
    for (int half = 0; half < 2; half++) {
      const double hertz = Note(kBass[b % 4] + (half ? 7 : 0));
      add(b * bar + half * bar / 2, 1.4, 0.5, 0.5, [&](double t) { return 0.2 * Bell(hertz, t, 0.5, 0.25); });
    }
  }
  float peak = 0;
  for (float v : music.samples) peak = std::max(peak, std::abs(v));
  for (float &v : music.samples) v *= 0.8f / peak;
  return music;
}

// The same piece for a General MIDI synthesizer: a warm pad on channel 0, a
// vibraphone on 1 and a fingered bass on 2, with reverb.
bool WriteMusicMidi(const std::string &path) {
  constexpr uint32_t kTick = kMidiQuarter / 2;  // an eighth
  std::vector<MidiEvent> events;
  static const uint8_t kSetup[][2] = {{89, 72}, {11, 84}, {33, 96}};  // program, volume
  for (uint8_t c = 0; c < 3; c++) {
    events.push_back({0, {static_cast<uint8_t>(0xC0 | c), kSetup[c][0], 0}, 2});
    events.push_back({0, {static_cast<uint8_t>(0xB0 | c), 7, kSetup[c][1]}, 3});
    events.push_back({0, {static_cast<uint8_t>(0xB0 | c), 91, 70}, 3});
  }
  const auto note = [&](uint8_t channel, uint32_t on, uint32_t off, int key, uint8_t velocity) {
    events.push_back({on, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), velocity}, 3});
    events.push_back({off, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}, 3});
  };
  for (uint32_t b = 0; b < kBars; b++) {
    const int *chord = kChords[b % 4];
    const uint32_t bar = b * kEighths * kTick;
    for (int n = 0; n < 4; n++) note(0, bar, bar + kEighths * kTick - 10, chord[n], 64);
    for (uint32_t step = 0; step < kEighths; step++)
      note(1, bar + step * kTick, bar + (step + 1) * kTick - 10, chord[kArpeggio[step]] + 12, step % 2 ? 70 : 84);
    note(2, bar, bar + kEighths / 2 * kTick - 10, kBass[b % 4], 96);
    note(2, bar + kEighths / 2 * kTick, bar + kEighths * kTick - 10, kBass[b % 4] + 7, 88);
  }
  // The track ends on the last bar line, so the loop keeps the beat.
  return WriteMidi(path, events, kBars * kEighths * kTick);
}

// A sound effect: `seconds` of a voice, mono at 22050 Hz.
Sound Effect(double seconds, double (*voice)(double t)) {
  Sound sound = {kEffectRate, 1, std::vector<float>(static_cast<size_t>(seconds * kEffectRate))};
  for (size_t i = 0; i < sound.samples.size(); i++) {
    const double t = static_cast<double>(i) / kEffectRate;
    // Ramps of a few milliseconds keep the ends from clicking.
    sound.samples[i] = static_cast<float>(voice(t) * Smooth(0, 0.003, t) * Smooth(seconds, seconds - 0.02, t));
  }
  return sound;
}

// Two bright bell notes a fifth apart, the second a moment later.
double Catch(double t) { return 0.42 * (Bell(Note(88), t, 0.09, 0.5) + Bell(Note(95), t - 0.07, 0.12, 0.5)); }

// A falling low sine under a burst of noise: value noise along time is
// noise without the highs above its lattice rate, a brief crack and a
// longer rumble.
double Hit(double t) {
  const double crack = 2 * Noise(t * 2600, 0, 1, 6) - 1, rumble = 2 * Noise(t * 380, 0, 1, 5) - 1;
  const double phase = 2 * M_PI * (45 * t + 75 * 0.06 * (1 - std::exp(-t / 0.06)));  // 120 Hz sliding to 45
  return 0.55 * std::exp(-t / 0.11) * std::sin(phase) + 0.4 * std::exp(-t / 0.12) * rumble +
         0.25 * std::exp(-t / 0.02) * crack;
}

// A tiny rising blip.
double Select(double t) {
  const double phase = 2 * M_PI * (1200 * t + 4000 * t * t);
  return 0.5 * std::min(1.0, t * 500) * std::exp(-t / 0.025) * std::sin(phase);
}

// G, E and C falling softly, each with a slow vibrato; the last rings
// longest.
double GameOver(double t) {
  static const int kFalling[] = {79, 76, 72};
  double v = 0;
  for (int i = 0; i < 3; i++) {
    const double s = t - i * 0.3;
    const double phase = 2 * M_PI * Note(kFalling[i]) * (s - 0.004 / (2 * M_PI * 5) * std::cos(2 * M_PI * 5 * s));
    if (s >= 0) v += std::min(1.0, s * 40) * std::exp(-s / (i == 2 ? 0.3 : 0.2)) * std::sin(phase);
  }
  return 0.45 * v;
}

// ---- The opening movie -------------------------------------------------------

constexpr int kMovieWidth = 320, kMovieHeight = 240, kMovieFps = 25, kMovieSeconds = 3;
constexpr double kFlash = 2.35;  // when the flash into the title begins

// How far the camera has flown by t: it speeds up all the way.
double Flown(double t) { return 0.12 * t + 0.09 * t * t * t; }

struct Intro {
  std::vector<uint8_t> title;  // the title picture at half size, to end on
  struct FlyingStar {
    double x, y, z;  // z from 0 (at the camera) to 1
    Rgb colour;
  };
  std::vector<FlyingStar> stars;
  Sound sound;

  // Stars stream out of the middle, drawn as streaks from where they were
  // a moment ago; then the screen flashes gold and clears on the title.
  void Picture(int index, uint8_t *rgb) const {
    const double t = index / double(kMovieFps);
    Canvas canvas(kMovieWidth, kMovieHeight);
    for (int y = 0; y < kMovieHeight; y++)
      for (int x = 0; x < kMovieWidth; x++) {
        const double d = std::hypot(x - kMovieWidth / 2.0, y - kMovieHeight / 2.0) / 200;
        const Rgb c = Mix(Mix(kViolet, kTeal, t / 3), kNavy, std::min(1.0, 0.4 + d));
        canvas.At(x, y) = {c.r, c.g, c.b, 1};
      }
    const double trail = 0.02 + 0.03 * t * t;
    for (const FlyingStar &s : stars) {
      const double z = std::fmod(s.z - Flown(t) + 10, 1.0) + 0.02, back = z + trail;
      // Two dots a pixel of the streak's length.
      const int dots = 2 + static_cast<int>(std::min(600.0, 2 * 70 * std::hypot(s.x, s.y) * (1 / z - 1 / back)));
      for (int i = 0; i < dots; i++) {
        const double along = z + (back - z) * i / dots;
        const double x = kMovieWidth / 2.0 + s.x / along * 70, y = kMovieHeight / 2.0 + s.y / along * 70;
        const double brightness = std::min(1.0, 0.12 / along) * (1 - double(i) / dots) * Smooth(0, 0.5, t + 0.2);
        canvas.Glow(x, y, 0.6, s.colour, brightness * 0.3, false);
      }
    }
    const double flash = Smooth(kFlash, kFlash + 0.15, t) * Smooth(kMovieSeconds, kFlash + 0.2, t);
    const double settle = Smooth(kFlash + 0.2, kMovieSeconds - 0.1, t);
    for (int y = 0; y < kMovieHeight; y++)
      for (int x = 0; x < kMovieWidth; x++) {
        const Pixel &p = canvas.At(x, y);
        const uint8_t *q = &title[(static_cast<size_t>(y) * kMovieWidth + x) * 3];
        Rgb c = {std::min(1.0, p.r), std::min(1.0, p.g), std::min(1.0, p.b)};
        c = Mix(c, Rgb{q[0] / 255.0, q[1] / 255.0, q[2] / 255.0}, settle);
        c = Mix(c, Mix(kGold, Hex(0xFFFFFF), 0.45), flash);
        uint8_t *out = rgb + (static_cast<size_t>(y) * kMovieWidth + x) * 3;
        out[0] = static_cast<uint8_t>(std::lround(c.r * 255));
        out[1] = static_cast<uint8_t>(std::lround(c.g * 255));
        out[2] = static_cast<uint8_t>(std::lround(c.b * 255));
      }
  }
};

// Noise through a low-pass that opens as the flight speeds up, under an A
// major chord whose notes come in one by one, rising a semitone into tune;
// at the flash the chord rings out an octave up.
Sound IntroSound() {
  constexpr int kRate = 44100;
  Sound sound = {kRate, 2, std::vector<float>(kRate * kMovieSeconds * 2)};
  Random random = {31337};
  double low[2] = {0, 0};
  static const int kChord[] = {57, 64, 69, 73, 76};
  for (size_t i = 0; i < sound.Frames(); i++) {
    const double t = static_cast<double>(i) / kRate;
    const double open = 0.01 + 0.2 * Smooth(0, kFlash, t) * Smooth(0, kFlash, t);
    const double swell = Smooth(0, kFlash, t) * Smooth(kMovieSeconds, kFlash, t);
    const double bend = std::pow(2.0, Smooth(0, kFlash, t) / 12);
    double chord = 0;
    for (int n = 0; n < 5; n++) {
      const double start = n * 0.4;
      if (t > start) chord += std::sin(2 * M_PI * Note(kChord[n] - 1) * bend * t) * Smooth(start, start + 0.4, t);
    }
    chord *= 0.05 * Smooth(kMovieSeconds, kFlash, t);
    double ring = 0;
    for (int n = 0; n < 5; n++) ring += Bell(Note(kChord[n] + 12), t - kFlash, 0.35, 0.5);
    for (int side = 0; side < 2; side++) {
      low[side] += (random.Next() * 2 - 1 - low[side]) * open;
      sound.samples[i * 2 + side] = static_cast<float>(0.9 * swell * low[side] + chord + 0.06 * ring);
    }
  }
  return sound;
}

bool WriteIntro(const std::string &path, const Image &title) {
  Intro intro;
  intro.title.resize(static_cast<size_t>(kMovieWidth) * kMovieHeight * 3);
  for (int y = 0; y < kMovieHeight; y++)
    for (int x = 0; x < kMovieWidth; x++)
      for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int s = 0; s < 4; s++)
          sum += title.rgba[((static_cast<size_t>(y) * 2 + s / 2) * kWidth + x * 2 + s % 2) * 4 + c];
        intro.title[(static_cast<size_t>(y) * kMovieWidth + x) * 3 + c] = static_cast<uint8_t>((sum + 2) / 4);
      }
  Random random = {8128};
  for (int i = 0; i < 500; i++)
    intro.stars.push_back({random.Range(-1.6, 1.6), random.Range(-1.2, 1.2), random.Next(),
                           kStarColours[static_cast<int>(random.Next() * 4)]});
  intro.sound = IntroSound();
  const Sound &sound = intro.sound;
  return WriteMovie(path, {kMovieWidth, kMovieHeight, kMovieFps, kMovieSeconds,
                           [&](int index, uint8_t *rgb) { intro.Picture(index, rgb); },
                           [&](double t, float *left, float *right) {
                             const size_t i = std::min(sound.Frames() - 1, static_cast<size_t>(t * sound.rate));
                             *left = sound.samples[i * 2];
                             *right = sound.samples[i * 2 + 1];
                           }});
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const Image title = Title();
  static const struct {
    const char *name;
    int width, height;
    Shader shade;
  } kSprites[] = {{"ship.png", 48, 48, Ship},    {"flame.png", 16, 24, Flame}, {"star.png", 32, 32, Star},
                  {"rock.png", 48, 48, Rock},    {"spark.png", 16, 16, Spark}, {"heart.png", 16, 16, Heart},
                  {"panel.png", 320, 240, Panel}};
  bool ok = WritePng(folder + "title.png", title, false) && WritePng(folder + "space.png", Space(), false) &&
            WritePng(folder + "stars.png", StarLayer(), true);
  for (const auto &sprite : kSprites)
    ok = ok && WritePng(folder + sprite.name, Render(sprite.width, sprite.height, sprite.shade), true);
  static const struct {
    const char *name;
    double seconds;
    double (*voice)(double t);
  } kEffects[] = {
      {"catch.wav", 0.3, Catch}, {"hit.wav", 0.4, Hit}, {"select.wav", 0.08, Select}, {"gameover.wav", 1.0, GameOver}};
  for (const auto &effect : kEffects) ok = ok && WriteWav(folder + effect.name, Effect(effect.seconds, effect.voice));
  ok = ok && WriteOgg(folder + "music.ogg", Music(), "Star field - made for the Tamris demo game") &&
       WriteMusicMidi(folder + "music.mid") && WriteIntro(folder + "intro.mpg", title);
  if (!ok) {
    std::fprintf(stderr, "make_assets: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
