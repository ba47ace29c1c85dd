// The 3D renderer's whole frame: a torus of 10 000 triangles, textured and
// Gouraud-lit (material type 7, a 256 x 256 24-bit texture), filling a good
// part of a 640 x 480 32-bit target, under ambient light, a directional and
// two point lights. Each frame is p3d_clear, p3d_view, the lights, p3d_setobj
// and p3d_render, on one thread; the median and best over a few seconds are
// printed, and the median of the thread's own time (the goal's measure, as
// other processes share the machine), with the split between submission
// (p3d_setobj) and drawing (p3d_render). The floor beside it: gfill of a
// rectangle of as many pixels as a frame draws, on the same target, measured
// in the same run; the ratio is the cost per pixel, ours over gfill's.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "best_time.h"
#include "builtin_calls.h"
#include "files/exp_file.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "graphics/render3d.h"
#include "model/obj_model.h"
#include "vm/builtins.h"

namespace {

constexpr int32_t kTarget = 1, kTexture = 2;
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int kRings = 100, kSides = 50;  // 2 x 100 x 50 triangles
constexpr double kSeconds = 3;
constexpr float kGoalFps = 120;

uint32_t Float(float value) { return std::bit_cast<uint32_t>(value); }

// A torus about the z axis (ring radius 1, tube 0.4) as a model file; each
// face turns so that its normal points out of the tube, and the texture wraps
// four times around the ring and twice around the tube.
std::vector<uint8_t> TorusFile() {
  constexpr float kRing = 1, kTube = 0.4f;
  ModelFile torus{kRing + kTube, {}, {}};
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kSides; ++j) {
      const double theta = 2 * M_PI * i / kRings, phi = 2 * M_PI * j / kSides;
      const double reach = kRing + kTube * std::cos(phi);
      torus.vertices.push_back({static_cast<float>(reach * std::cos(theta)), static_cast<float>(reach * std::sin(theta)),
                                static_cast<float>(kTube * std::sin(phi))});
    }
  const auto index = [](int i, int j) { return static_cast<uint16_t>((i % kRings) * kSides + j % kSides); };
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kSides; ++j) {
      const float u0 = 4.0f * i / kRings, u1 = 4.0f * (i + 1) / kRings;
      const float v0 = 2.0f * j / kSides, v1 = 2.0f * (j + 1) / kSides;
      torus.faces.push_back({{index(i, j), index(i + 1, j), index(i + 1, j + 1)}, {u0, v0, u1, v0, u1, v1}, 0});
      torus.faces.push_back({{index(i, j), index(i + 1, j + 1), index(i, j + 1)}, {u0, v0, u1, v1, u0, v1}, 0});
    }
  return ModelFileBytes(torus);
}

void Fill(const Plane &plane, uint32_t seed) {
  std::mt19937 random(seed);
  uint8_t *bits = ArenaBase + plane.bits;
  for (int64_t i = 0; i < int64_t{plane.pitch} * plane.height; ++i) bits[i] = static_cast<uint8_t>(random());
}

int64_t OpaquePixels(const Plane &plane) {
  int64_t count = 0;
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) count += plane.Row(y)[4 * x + 3] != 0;
  return count;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// This thread's processor time: on a shared machine the wall clock also
// counts the time other processes held the core.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void Report(const char *what, const char *reference, double ours, double theirs, double megapixels) {
  std::printf("  %-34s %8.2f ms %7.0f Mpx/s   %-26s %8.2f ms   ratio %.2f\n", what, ours * 1e3, megapixels / ours,
              reference, theirs * 1e3, ours / theirs);
}

struct LightRecord {
  float r, g, b, range;
  uint8_t type;
};

void Run() {
  PlacePlane(kTarget, CreatePlane(kWidth, kHeight, 32));
  PlacePlane(kTexture, CreatePlane(256, 256, 24));
  const Plane &target = *FindPlane(kTarget);
  Fill(*FindPlane(kTexture), 1);

  const float camera[3] = {0, 0, 0}, ahead[3] = {0, 0, 0};
  const float position[3] = {0, 0, 3.0f}, tilt[3] = {0.9f, 0.3f, 0};
  const LightRecord sun{1, 0.9f, 0.8f, 0, 0}, lamp{0.6f, 0.6f, 1, 6, 1}, fire{1, 0.4f, 0.2f, 5, 1};
  const Call init(BI_p3d_init, {kTarget, Float(480), Float(0.5f), Float(100)});
  const Call clear(BI_p3d_clear, {});
  const Call view(BI_p3d_view, {InScript(camera), InScript(ahead)});
  const Call env(BI_p3d_env, {Float(0.2f), Float(0.2f), Float(0.25f)});
  const Call light1(BI_p3d_light, {InScript(sun), Float(0.4f), Float(-0.5f), 0});
  const Call light2(BI_p3d_light, {InScript(lamp), Float(-2), Float(2), Float(1)});
  const Call light3(BI_p3d_light, {InScript(fire), Float(2), Float(-1), Float(2)});
  const Call render(BI_p3d_render, {});
  if (init() == 0) std::abort();

  ExpFile file;
  file.data = TorusFile();
  const uint32_t model = LoadModel(file);
  const int32_t material[3] = {0, static_cast<int32_t>(Call(BI_p3d_tex, {kTexture})()), 7};
  if (model == 0 || Call(BI_p3d_material, {model, 0, InScript(material)})() == 0) std::abort();
  const Call setobj(BI_p3d_setobj, {model, InScript(position), InScript(tilt)});

  const auto prelude = [&] {
    clear();
    view();
    env();
    light1();
    light2();
    light3();
  };
  // The pixels one frame draws: the target cleared to alpha 0, which every
  // drawn pixel sets to 255.
  Call(BI_gclear, {kTarget, 0, 0})();
  prelude();
  setobj();
  render();
  const int64_t filled = OpaquePixels(target);

  std::vector<double> frames, cpuFrames, preludes, submissions, draws;
  const auto start = std::chrono::steady_clock::now();
  while (Seconds(start, std::chrono::steady_clock::now()) < kSeconds) {
    const double cpu = ThreadSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    prelude();
    const auto t1 = std::chrono::steady_clock::now();
    setobj();
    const auto t2 = std::chrono::steady_clock::now();
    render();
    const auto t3 = std::chrono::steady_clock::now();
    frames.push_back(Seconds(t0, t3));
    cpuFrames.push_back(ThreadSeconds() - cpu);
    preludes.push_back(Seconds(t0, t1));
    submissions.push_back(Seconds(t1, t2));
    draws.push_back(Seconds(t2, t3));
  }

  // gfill of a rectangle as wide as the target and of the same area; each
  // run fills it ten times so that the clock's grain does not count.
  const int32_t rows = static_cast<int32_t>(filled / kWidth);
  const Call fill(BI_gfill, {kTarget, 0, 0, kWidth, static_cast<uint32_t>(rows), 0xFF336699});
  const double tenFills = BestTime(15, [&] {
    for (int i = 0; i < 10; ++i) fill();
  });
  const double gfill = tenFills / 10 * static_cast<double>(filled) / (int64_t{rows} * kWidth);

  const double median = Median(frames), best = *std::min_element(frames.begin(), frames.end());
  const double megapixels = static_cast<double>(filled) / 1e6;
  std::printf("  %d triangles, %lld pixels drawn of %d (%.0f%%), %zu frames in %.0f s\n", 2 * kRings * kSides,
              static_cast<long long>(filled), kWidth * kHeight,
              100.0 * static_cast<double>(filled) / (kWidth * kHeight), frames.size(), kSeconds);
  Report("whole frame, median", "gfill of as many pixels", median, gfill, megapixels);
  Report("whole frame, best", "gfill of as many pixels", best, gfill, megapixels);
  Report("whole frame, median thread time", "gfill of as many pixels", Median(cpuFrames), gfill, megapixels);
  std::printf("  %-34s %8.0f frames per second (median), %.0f (best), %.0f (median thread time)\n", "frame rate",
              1 / median, 1 / best, 1 / Median(cpuFrames));
  const struct {
    const char *what;
    const std::vector<double> &times;
  } split[] = {
      {"clear, view and lights", preludes}, {"submission (p3d_setobj)", submissions}, {"drawing (p3d_render)", draws}};
  for (const auto &part : split) std::printf("  %-34s %8.3f ms (median)\n", part.what, Median(part.times) * 1e3);
  std::printf("  goal %.0f frames per second by median thread time: %s\n", kGoalFps,
              1 / Median(cpuFrames) >= kGoalFps ? "met" : "not met");
  Call(BI_p3d_uninit, {})();
}

}  // namespace

int main() {
  BuildBlendTables();
  BindGraphicsBuiltins();
  Screen.multiThreading = false;
  std::printf("3D renderer, a 10 000-triangle textured Gouraud torus into 640x480 32-bit, one thread\n");
  std::printf("goal: at least %.0f frames per second\n", kGoalFps);
  Run();
  return 0;
}
