// The effect engine. An effect covers a destination rectangle with cells of
// 8 x 8 pixels; each cell corner holds a texture coordinate, and ef_copy
// interpolates the coordinates across each cell and samples the texture
// bilinearly, wrapping around the texture rectangle.
//
// The mesh lives in script memory, in a host-owned block, because ef_info
// hands its address to scripts, which edit the points directly: every point
// is untrusted. All else (the planes' slots and sizes, the cell counts, the
// water heights) is kept here, and ef_copy looks the planes up again before
// drawing, since a script may free or replace them between calls.
#include "graphics/effects.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <utility>

#include "graphics/parallel_rows.h"
#include "graphics/plane.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kEffectSlots = 8;
constexpr int32_t kCell = 8;  // pixels across and down a cell
constexpr double kPi = std::numbers::pi;

// A plane as ef_init found it; drawing refuses one that has since gone or
// changed size or depth.
struct PlaneKey {
  int32_t slot, width, height, bitCount;
};

// Water heights: two grids of (rows + 3) x (columns + 3), front and back
// swapping at every ripple step. One zero cell stands before the first grid,
// because the ripple step at (1, 0) reads the cell just before its grid; the
// second grid finds the first grid's last cell there, which nothing writes.
struct HeightField {
  std::unique_ptr<float[]> cells;
  int32_t stride = 0;  // columns + 3
  size_t front = 0, back = 0;  // index of each grid's cell (0, 0)
};

struct EffectMesh {
  PlaneKey destination, texture;
  int32_t left, top;  // of the destination rectangle
  int32_t textureLeft, textureTop, textureWidth, textureHeight;
  int32_t columns, rows;
  uint32_t mesh;  // (rows + 1) x (columns + 1) points (u, v), row-major
  HeightField heights;  // no cells until the first ef_blob

  ~EffectMesh() { ArenaFree(mesh); }
};

std::unique_ptr<EffectMesh> Effects[kEffectSlots];

struct UV {
  double u, v;
};

float *Points(const EffectMesh &e) { return reinterpret_cast<float *>(ArenaBase + e.mesh); }

// The effect in the slot argument, or null.
EffectMesh *Find(BuiltinArgs args) {
  const uint32_t slot = args.word(0);
  return slot < kEffectSlots ? Effects[slot].get() : nullptr;
}

const Plane *Unchanged(const PlaneKey &key) {
  const Plane *plane = FindPlane(key.slot);
  return plane != nullptr && plane->width == key.width && plane->height == key.height &&
                 plane->bitCount == key.bitCount
             ? plane
             : nullptr;
}

// Truncation toward zero, saturating; NaN counts as the lowest value, so a
// cell range with a NaN bound is empty or wholly outside.
int32_t Truncate(double value) {
  if (!(value > INT32_MIN)) return INT32_MIN;
  if (value >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// The identity point in integers, as ef_clear and ef_rotate take it.
int32_t IdentityU(const EffectMesh &e, int32_t j) {
  return static_cast<int32_t>(int64_t{j} * e.textureWidth / e.columns);
}
int32_t IdentityV(const EffectMesh &e, int32_t i) {
  return static_cast<int32_t>(int64_t{i} * e.textureHeight / e.rows);
}

// Pixel offsets of a point from the grid centre.
double OffsetX(const EffectMesh &e, int32_t j) { return kCell * j - e.columns / 2 * kCell; }
double OffsetY(const EffectMesh &e, int32_t i) { return kCell * i - e.rows / 2 * kCell; }

template <class PointFunction>
void SetPoints(const EffectMesh &e, PointFunction point) {
  float *p = Points(e);
  for (int32_t i = 0; i <= e.rows; ++i)
    for (int32_t j = 0; j <= e.columns; ++j, p += 2) {
      const UV uv = point(i, j);
      p[0] = static_cast<float>(uv.u);
      p[1] = static_cast<float>(uv.v);
    }
}

// ---- Rendering

// A point a script left non-finite is taken as 0: the stepping stays finite
// and the point samples texel 0, as good as any for a point that names none.
UV Corner(const float *point) {
  return {std::isfinite(point[0]) ? point[0] : 0.0, std::isfinite(point[1]) ? point[1] : 0.0};
}

// One axis of a sample: the texel, its wrapped neighbour and the 16-bit
// fraction. trunc(t) rem size comes through fmod, exact for every finite t
// and never overflowing. Negative t pairs the truncated texel with the floored
// fraction, one texel apart: kept, so that warps look as they always have.
struct Axis {
  int32_t at, next, fraction;
};

Axis Locate(double t, int32_t size) {
  const auto at = static_cast<int32_t>((size + static_cast<int64_t>(std::fmod(t, size))) % size);
  const auto fraction = static_cast<int32_t>(static_cast<uint32_t>((t - std::floor(t)) * 65536) & 0xFFFF);
  return {at, at + 1 == size ? 0 : at + 1, fraction};
}

void Sample(const EffectMesh &e, const Plane &texture, double u, double v, uint8_t *out) {
  const int32_t bytes = texture.BytesPerPixel();
  const Axis x = Locate(u, e.textureWidth), y = Locate(v, e.textureHeight);
  const uint8_t *upper = texture.Row(e.textureTop + y.at), *lower = texture.Row(e.textureTop + y.next);
  const size_t left = static_cast<size_t>(e.textureLeft + x.at) * bytes;
  const size_t right = static_cast<size_t>(e.textureLeft + x.next) * bytes;
  const auto fxy = static_cast<int32_t>(static_cast<uint32_t>(x.fraction) * static_cast<uint32_t>(y.fraction) >> 16);
  for (int32_t b = 0; b < bytes; ++b) {
    const int32_t b00 = upper[left + b], b10 = upper[right + b], b01 = lower[left + b], b11 = lower[right + b];
    out[b] = static_cast<uint8_t>(
        b00 + ((fxy * (b11 + b00 - b10 - b01) + (b10 - b00) * x.fraction + (b01 - b00) * y.fraction) >> 16));
  }
}

void DrawCellRow(const EffectMesh &e, const Plane &to, const Plane &texture, int32_t i) {
  const int32_t bytes = to.BytesPerPixel();
  const float *above = Points(e) + size_t{2} * i * (e.columns + 1);
  const float *below = above + size_t{2} * (e.columns + 1);
  for (int32_t j = 0; j < e.columns; ++j) {
    const UV p00 = Corner(above + 2 * j), p01 = Corner(above + 2 * j + 2);
    const UV p10 = Corner(below + 2 * j), p11 = Corner(below + 2 * j + 2);
    UV start = p00, step = {(p01.u - p00.u) / 8, (p01.v - p00.v) / 8};
    const UV down = {(p10.u - p00.u) / 8, (p10.v - p00.v) / 8};
    const UV turn = {((p11.u - p10.u) / 8 - step.u) / 8, ((p11.v - p10.v) / 8 - step.v) / 8};
    for (int32_t oy = 0; oy < kCell; ++oy) {
      uint8_t *out = to.Row(e.top + kCell * i + oy) + static_cast<size_t>(e.left + kCell * j) * bytes;
      UV at = start;
      for (int32_t ox = 0; ox < kCell; ++ox, out += bytes) {
        Sample(e, texture, at.u, at.v, out);
        at.u += step.u;
        at.v += step.v;
      }
      start.u += down.u;
      start.v += down.v;
      step.u += turn.u;
      step.v += turn.v;
    }
  }
}

// ---- Built-ins

// A RECT argument: 0 is the whole plane; false when it cannot be read.
bool ReadRect(uint32_t address, const Plane &plane, PlaneRect *rect) {
  *rect = {0, 0, plane.width, plane.height};
  return address == 0 || ArenaLoad(address, rect);
}

// ef_init(slot, destination, destination rect, texture, texture rect)
uint32_t EfInit(BuiltinArgs args) {
  const uint32_t slot = args.word(0);
  if (slot >= kEffectSlots) return 0;
  Effects[slot].reset();
  const Plane *to = FindPlane(args.integer(1)), *texture = FindPlane(args.integer(3));
  if (to == nullptr || texture == nullptr || to->bitCount != texture->bitCount) return 0;
  PlaneRect area, source;
  if (!ReadRect(args.word(2), *to, &area) || !ReadRect(args.word(4), *texture, &source)) return 0;
  area = Intersect(area, to->clip);
  source = Intersect(source, {0, 0, texture->width, texture->height});
  if (Empty(area) || Empty(source)) return 0;
  // Under 8 pixels across or down there is no whole cell, and the mesh
  // formulas divide by the cell counts.
  const int32_t columns = (area.right - area.left) / kCell, rows = (area.bottom - area.top) / kCell;
  if (columns == 0 || rows == 0) return 0;
  const uint64_t size = uint64_t{2} * sizeof(float) * (columns + uint64_t{1}) * (rows + uint64_t{1});
  if (size > UINT32_MAX) return 0;
  const uint32_t mesh = ArenaAlloc(static_cast<uint32_t>(size), false, ArenaOwner::Host);
  if (mesh == 0) return 0;
  Effects[slot].reset(new EffectMesh{{args.integer(1), to->width, to->height, to->bitCount},
                                     {args.integer(3), texture->width, texture->height, texture->bitCount},
                                     area.left,
                                     area.top,
                                     source.left,
                                     source.top,
                                     source.right - source.left,
                                     source.bottom - source.top,
                                     columns,
                                     rows,
                                     mesh,
                                     {}});
  return mesh;
}

uint32_t EfFree(BuiltinArgs args) {
  const uint32_t slot = args.word(0);
  if (slot >= kEffectSlots) return 0;
  Effects[slot].reset();
  return 1;
}

uint32_t EfCopy(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const Plane *to = Unchanged(e->destination), *texture = Unchanged(e->texture);
  if (to == nullptr || texture == nullptr) return 0;
  if (!Drawable(to)) return 1;
  auto row = [&](int32_t i) { DrawCellRow(*e, *to, *texture, i); };
  // A plane warped onto itself reads pixels other rows write: one thread
  // keeps the result the same from run to run.
  if (to == texture) {
    for (int32_t i = 0; i < e->rows; ++i) row(i);
  } else {
    ForEachRow(e->rows, static_cast<int32_t>(std::min<int64_t>(int64_t{kCell} * kCell * e->columns, INT32_MAX)), row);
  }
  return 1;
}

// ef_info(slot, out): columns, rows, mesh address
uint32_t EfInfo(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const uint32_t words[3] = {static_cast<uint32_t>(e->columns), static_cast<uint32_t>(e->rows), e->mesh};
  uint8_t *out = args.word(1) != 0 ? ArenaSpan(args.word(1), sizeof words) : nullptr;
  if (out == nullptr) return 0;
  std::memcpy(out, words, sizeof words);
  return 1;
}

uint32_t EfClear(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  SetPoints(*e, [e](int32_t i, int32_t j) { return UV{double(IdentityU(*e, j)), double(IdentityV(*e, i))}; });
  return 1;
}

// ef_rotate(slot, cx, cy, scale, angle)
uint32_t EfRotate(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double cx = args.real(1), cy = args.real(2), scale = args.real(3), angle = args.real(4);
  const double c = std::cos(angle), s = std::sin(angle);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double du = IdentityU(*e, j) - cx, dv = IdentityV(*e, i) - cy;
    return UV{cx + scale * (c * du - s * dv), cy + scale * (c * dv + s * du)};
  });
  return 1;
}

// ef_tunnel(slot, depth, angle, distance)
uint32_t EfTunnel(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double depth = args.real(1), angle = args.real(2), distance = args.real(3);
  const double sa = std::sin(angle), ca = std::cos(angle);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double px = OffsetX(*e, j), py = OffsetY(*e, i);
    const double b = distance * sa + ca * px, z = distance * ca - sa * px;
    const double q = py * py + b * b;
    double a = std::abs(b) < 0.0001 ? (py > 0 ? 0.25 : 0.75) : std::atan2(py, b) / (2 * kPi);
    if (a < 0) a += 1;
    return UV{a * e->textureWidth, q == 0 ? 0 : depth / 100 * z * z / q};
  });
  return 1;
}

// ef_land(slot, scale, angle1, angle2, height)
uint32_t EfLand(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double scale = args.real(1), angle1 = args.real(2), angle2 = args.real(3), height = args.real(4);
  const double s1 = std::sin(angle1), c1 = std::cos(angle1), s2 = std::sin(angle2), c2 = std::cos(angle2);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double px = OffsetX(*e, j), py = OffsetY(*e, i);
    const double d = height * s1 + c1 * px;
    double depth = py * c2 - s2 * d;
    const double x = py * s2 + c2 * d, y = height * c1 - s1 * px;
    if (depth < 0) depth = -depth;
    if (depth == 0) depth = 1;
    return UV{x * scale / depth * 0.4, y * scale / depth * 0.4};
  });
  return 1;
}

// ef_ball(slot, scale, angle1, angle2, distance)
uint32_t EfBall(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double scale = args.real(1), angle1 = args.real(2), angle2 = args.real(3), distance = args.real(4);
  const double s1 = std::sin(angle1), c1 = std::cos(angle1), s2 = std::sin(angle2), c2 = std::cos(angle2);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double px = OffsetX(*e, j), py = OffsetY(*e, i);
    const double a = distance * c1 - py * s1, t = distance * s1 + py * c1;
    const double x = a * s2 + c2 * px, y = a * c2 - s2 * px;
    const double n = std::sqrt(t * t + x * x + y * y);
    // The eye on the ball's surface sees no direction: the point takes the centre.
    return n == 0 ? UV{0, 0} : UV{scale * x / n, scale * y / n};
  });
  return 1;
}

// ef_whirl(slot, twist)
uint32_t EfWhirl(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double twist = args.real(1);
  const double cellU = double(e->textureWidth) / e->columns, cellV = double(e->textureHeight) / e->rows;
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const int32_t ex = j - e->columns / 2, f = i - e->rows / 2;
    const double g = ex == 0 ? (f <= 0 ? 3 * kPi / 2 : kPi / 2) : std::atan(double(f) / ex) + (ex < 0 ? kPi : 0);
    const double r = std::sqrt(double(f) * f + double(ex) * ex);
    const double l = g + twist / (r + 1);
    return UV{e->textureWidth / 2.0 + cellU * r * std::cos(l), e->textureHeight / 2.0 + cellV * r * std::sin(l)};
  });
  return 1;
}

// ef_raster(slot, phase, wavelength, amplitude)
uint32_t EfRaster(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double phase = args.real(1), wavelength = args.real(2), amplitude = args.real(3);
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const double angle = std::abs(wavelength) > 0.0001 ? 2 * kPi * (phase + kCell * i) / wavelength : 0;
    return UV{amplitude * std::sin(angle) + double(j) * e->textureWidth / e->columns,
              double(i) * e->textureHeight / e->rows};
  });
  return 1;
}

// ef_lens(slot, x, y, radius, strength): adds to the mesh.
uint32_t EfLens(BuiltinArgs args) {
  const EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  const double x = args.real(1), y = args.real(2), radius = args.real(3), strength = args.real(4);
  int32_t j0 = Truncate((x - radius) / kCell), j1 = Truncate((x + radius) / kCell);
  int32_t i0 = Truncate((y - radius) / kCell), i1 = Truncate((y + radius) / kCell);
  if (j1 < 0 || j0 >= e->columns || i1 < 0 || i0 >= e->rows) return 0;
  j0 = std::max(j0, 0), j1 = std::min(j1, e->columns), i0 = std::max(i0, 0), i1 = std::min(i1, e->rows);
  float *points = Points(*e);
  for (int32_t i = i0; i <= i1; ++i)
    for (int32_t j = j0; j <= j1; ++j) {
      const double dx = kCell * j - x, dy = kCell * i - y, d = std::sqrt(dx * dx + dy * dy);
      // A lens of radius 0 would divide 0 by 0 at its centre: it bends nothing.
      if (!(radius > 0 && radius >= d)) continue;
      const double k = (radius - d) * strength / radius;
      float *p = points + 2 * (size_t{static_cast<uint32_t>(i)} * (e->columns + 1) + j);
      p[0] = static_cast<float>(p[0] + k * dx);
      p[1] = static_cast<float>(p[1] + k * dy);
    }
  return 1;
}

// ef_blob(slot, x, y, radius, height): a drop on the water's front grid.
uint32_t EfBlob(BuiltinArgs args) {
  EffectMesh *e = Find(args);
  if (e == nullptr) return 0;
  HeightField &h = e->heights;
  if (h.cells == nullptr) {
    h.stride = e->columns + 3;
    const size_t grid = size_t{static_cast<uint32_t>(h.stride)} * (e->rows + 3);
    h.cells.reset(new (std::nothrow) float[1 + 2 * grid]());
    if (h.cells == nullptr) return 0;
    h.front = 1;
    h.back = 1 + grid;
  }
  const double x = args.real(1), y = args.real(2), radius = args.real(3), height = args.real(4);
  const int32_t k0 = std::max(Truncate(x - radius) / kCell, 0);
  const int32_t k1 = std::min(Truncate(x + radius + 7) / kCell, e->columns);
  const int32_t r0 = std::max(Truncate(y - radius) / kCell, 0);
  const int32_t r1 = std::min(Truncate(y + radius + 7) / kCell, e->rows);
  float *front = h.cells.get() + h.front;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t k = k0; k <= k1; ++k) {
      const double dx = kCell * k - x, dy = kCell * r - y, d = std::sqrt(dx * dx + dy * dy);
      if (!(radius > 0 && radius >= d)) continue;  // radius 0: see ef_lens
      float &cell = front[size_t{static_cast<uint32_t>(r + 1)} * h.stride + k + 1];
      cell = static_cast<float>(cell + (radius - d) * height / radius);
    }
  return 1;
}

// ef_water(slot, damping): one ripple step, then the mesh from the heights.
uint32_t EfWater(BuiltinArgs args) {
  EffectMesh *e = Find(args);
  if (e == nullptr || e->heights.cells == nullptr) return 0;
  HeightField &h = e->heights;
  const float damping = args.real(1);
  float *g = h.cells.get() + h.front;
  if (std::abs(damping) > 0.0001f) {
    const float *b = h.cells.get() + h.back;
    const ptrdiff_t s = h.stride;
    for (int32_t y = 1; y <= e->rows + 1; ++y)
      for (int32_t x = 0; x <= e->columns; ++x) {
        const ptrdiff_t at = y * s + x;
        const float n = (b[at - s - 1] + b[at - s] + b[at - s + 1] + b[at - 1] + b[at + 1] + b[at + s - 1] +
                         b[at + s] + b[at + s + 1]) * 0.25f - g[at];
        g[at] = n - n / damping;
      }
    std::swap(h.front, h.back);
  }
  SetPoints(*e, [&](int32_t i, int32_t j) {
    const float *row = g + size_t{static_cast<uint32_t>(i + 1)} * h.stride + j;
    return UV{double(j) * e->textureWidth / e->columns + (row[0] - row[1]),
              double(i) * e->textureHeight / e->rows + (row[0] - row[h.stride])};
  });
  return 1;
}

const BuiltinBinding kEffectBuiltins[] = {
    {BI_ef_init, EfInit},     {BI_ef_free, EfFree},   {BI_ef_copy, EfCopy},   {BI_ef_info, EfInfo},
    {BI_ef_rotate, EfRotate}, {BI_ef_tunnel, EfTunnel}, {BI_ef_land, EfLand}, {BI_ef_ball, EfBall},
    {BI_ef_whirl, EfWhirl},   {BI_ef_raster, EfRaster}, {BI_ef_blob, EfBlob}, {BI_ef_water, EfWater},
    {BI_ef_clear, EfClear},   {BI_ef_lens, EfLens},
};

}  // namespace

void FreeAllEffects() {
  for (std::unique_ptr<EffectMesh> &effect : Effects) effect.reset();
}

void BindEffectBuiltins() { BindBuiltins(kEffectBuiltins); }
