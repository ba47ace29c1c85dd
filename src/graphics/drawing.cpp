// Drawing primitives: clearing a rectangle to a raw pixel value, and filling
// rectangles, lines and polygons with a colour that carries its own opacity.
//
// Every painted pixel goes through one blend per depth (BlendSpan): 8-bit
// planes mix the index byte like a channel, 16-bit pixels are widened, mixed
// and packed again, 32-bit pixels are composited over their own alpha. Planes
// of other depths are left alone, and the call still answers as it would
// for a depth it can draw.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/diff_image.h"
#include "graphics/graphics.h"
#include "graphics/kernel_tables.h"
#include "graphics/parallel_rows.h"
#include "graphics/plane.h"
#include "graphics/simd_mix.h"
#include "vm/builtins.h"

namespace {

// No outline a script draws comes near this; it bounds the edge list.
constexpr int32_t kMaxPolygonPoints = 1 << 20;

uint8_t Channel(uint32_t color, int shift) { return static_cast<uint8_t>(color >> shift); }
uint8_t Opacity(uint32_t color) { return Channel(color, 24); }

// Blends one pixel with the colour (RR, GG, BB of 0xAARRGGBB) at opacity a.
template <int Bytes>
void BlendPixel(uint8_t *p, uint32_t color, uint8_t a) {
  const uint8_t r = Channel(color, 16), g = Channel(color, 8), b = Channel(color, 0);
  if constexpr (Bytes == 1) {
    p[0] = Mix(a, b, p[0]);
  } else if constexpr (Bytes == 2) {
    const uint32_t d = Rgb15Table[(p[0] | p[1] << 8) & 0x7FFF];
    const uint16_t packed = PackRgb15(uint32_t{Mix(a, r, Channel(d, 16))} << 16 |
                                      uint32_t{Mix(a, g, Channel(d, 8))} << 8 | Mix(a, b, Channel(d, 0)));
    p[0] = static_cast<uint8_t>(packed);
    p[1] = static_cast<uint8_t>(packed >> 8);
  } else if constexpr (Bytes == 3) {
    p[0] = Mix(a, b, p[0]);
    p[1] = Mix(a, g, p[1]);
    p[2] = Mix(a, r, p[2]);
  } else {
    const uint8_t w = OverWeight[a][p[3]];
    p[0] = Mix(w, b, p[0]);
    p[1] = Mix(w, g, p[1]);
    p[2] = Mix(w, r, p[2]);
    p[3] = ScreenAlpha(a, p[3]);
  }
}

// 8- and 24-bit pixels mix every byte with the colour's byte at the same
// weight, so a row is mixed 48 bytes at a time (a whole number of pixels of
// either size) against the colour's bytes as they repeat along it. Returns
// how many pixels it did.
template <int Bytes>
int32_t MixColorRun(uint8_t *p, int32_t count, uint32_t color, uint8_t a) {
  alignas(16) uint8_t pattern[48];
  for (int i = 0; i < 48; ++i) pattern[i] = Channel(color, 8 * (i % Bytes));
  const __m128i w = _mm_set1_epi16(a);
  constexpr int32_t kStep = 48 / Bytes;
  int32_t done = 0;
  for (; done + kStep <= count; done += kStep, p += 48)
    for (int part = 0; part < 3; ++part) {
      __m128i *chunk = reinterpret_cast<__m128i *>(p + 16 * part);
      const __m128i source = _mm_load_si128(reinterpret_cast<const __m128i *>(pattern + 16 * part));
      _mm_storeu_si128(chunk, MixBytes(w, w, source, _mm_loadu_si128(chunk)));
    }
  return done;
}

// 32-bit pixels over an opaque destination, eight at a time with AVX2: the
// weight is the opacity itself (OverWeight[a][255] = a) and the alpha stays
// 255. Other pixels take the table path one by one.
__attribute__((target("avx2"))) int32_t BlendOverRunWide(uint8_t *p, int32_t count, uint32_t color, uint8_t a) {
  const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000));
  const __m256i source = _mm256_set1_epi32(static_cast<int>(color)), w = _mm256_set1_epi32(a);
  int32_t done = 0;
  for (; done + 8 <= count; done += 8, p += 32) {
    __m256i *chunk = reinterpret_cast<__m256i *>(p);
    const __m256i destination = _mm256_loadu_si256(chunk);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(destination, alphaByte), alphaByte)) != -1) {
      for (int i = 0; i < 8; ++i) BlendPixel<4>(p + 4 * i, color, a);
      continue;
    }
    _mm256_storeu_si256(chunk, _mm256_or_si256(Mix16(w, source, destination), alphaByte));
  }
  return done;
}

// The same four at a time; at opacity 255 the colour replaces every pixel.
int32_t BlendOverRun(uint8_t *p, int32_t count, uint32_t color, uint8_t a) {
  if (a == 255) {
    const uint32_t pixel = color | 0xFF000000;
    for (int32_t i = 0; i < count; ++i) std::memcpy(p + 4 * i, &pixel, 4);
    return count;
  }
  const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000));
  const __m128i source = _mm_set1_epi32(static_cast<int>(color)), w = _mm_set1_epi32(a);
  int32_t done = CpuHasAvx2() ? BlendOverRunWide(p, count, color, a) : 0;
  for (p += 4 * done; done + 4 <= count; done += 4, p += 16) {
    __m128i *chunk = reinterpret_cast<__m128i *>(p);
    const __m128i destination = _mm_loadu_si128(chunk);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(destination, alphaByte), alphaByte)) != 0xFFFF) {
      for (int i = 0; i < 4; ++i) BlendPixel<4>(p + 4 * i, color, a);
      continue;
    }
    _mm_storeu_si128(chunk, _mm_or_si128(Mix16(w, source, destination), alphaByte));
  }
  return done;
}

// Blends count pixels from p with the colour at opacity a.
template <int Bytes>
void BlendSpan(uint8_t *p, int32_t count, uint32_t color, uint8_t a) {
  int32_t done = 0;
  if constexpr (Bytes == 1 || Bytes == 3) done = MixColorRun<Bytes>(p, count, color, a);
  if constexpr (Bytes == 4) done = BlendOverRun(p, count, color, a);
  for (p += done * Bytes; done < count; ++done, p += Bytes) BlendPixel<Bytes>(p, color, a);
}

using SpanBlender = void (*)(uint8_t *p, int32_t count, uint32_t color, uint8_t a);

// Null for the depths drawing leaves alone.
SpanBlender BlenderFor(const Plane &plane) {
  switch (plane.bitCount) {
    case 8: return BlendSpan<1>;
    case 16: return BlendSpan<2>;
    case 24: return BlendSpan<3>;
    case 32: return BlendSpan<4>;
  }
  return nullptr;
}

// Blends the pixels first..last of row y, all inside the plane.
void BlendRow(const Plane &plane, SpanBlender blend, int32_t y, int32_t first, int32_t last, uint32_t color,
              uint8_t a) {
  blend(plane.Row(y) + static_cast<int64_t>(first) * plane.BytesPerPixel(), last - first + 1, color, a);
}

// Blends one pixel; points outside the plane are skipped.
void BlendPoint(const Plane &plane, SpanBlender blend, int64_t x, int64_t y, uint32_t color, uint8_t a) {
  if (x < 0 || y < 0 || x >= plane.width || y >= plane.height) return;
  BlendRow(plane, blend, static_cast<int32_t>(y), static_cast<int32_t>(x), static_cast<int32_t>(x), color, a);
}

// [left, right) x [top, bottom) cut to the plane's clip; false when nothing is
// left. Script rectangles may reach any 32-bit value, hence 64 bits.
bool CutToClip(const Plane &plane, int64_t left, int64_t top, int64_t right, int64_t bottom, PlaneRect *area) {
  const PlaneRect &clip = plane.clip;
  left = std::max<int64_t>(left, clip.left);
  top = std::max<int64_t>(top, clip.top);
  right = std::min<int64_t>(right, clip.right);
  bottom = std::min<int64_t>(bottom, clip.bottom);
  if (right <= left || bottom <= top) return false;
  *area = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
           static_cast<int32_t>(bottom)};
  return true;
}

// The value at t on the straight line through (t0, v0) and (t1, v1), by
// integer division as the engine always rounded it. 128-bit products: the
// differences of two 32-bit coordinates multiply past 64 bits.
int64_t Interpolate(int64_t t0, int64_t v0, int64_t t1, int64_t v1, int64_t t) {
  return v0 + static_cast<int64_t>(static_cast<__int128>(v1 - v0) * (t - t0) / (t1 - t0));
}

// gclear(plane, rect, raw value)
template <int Bytes>
void ClearArea(const Plane &plane, const PlaneRect &area, uint32_t raw) {
  if constexpr (Bytes == 2) raw = PackRgb15(raw);
  const uint8_t pixel[4] = {Channel(raw, 0), Channel(raw, 8), Channel(raw, 16), Channel(raw, 24)};
  ForEachRow(area.bottom - area.top, area.right - area.left, [&](int32_t i) {
    uint8_t *p = plane.Row(area.top + i) + static_cast<int64_t>(area.left) * Bytes;
    for (int32_t x = area.left; x < area.right; ++x, p += Bytes) std::memcpy(p, pixel, Bytes);
  });
}

uint32_t GClear(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  if (plane == nullptr) return 0;
  PlaneRect rect{0, 0, plane->width, plane->height};
  if (args.word(1) != 0 && !ArenaLoad(args.word(1), &rect)) return 0;
  PlaneRect area;
  if (!CutToClip(*plane, rect.left, rect.top, rect.right, rect.bottom, &area)) return 0;
  ClearPlaneArea(*plane, area, args.word(2));
  return 1;
}

// gfill(plane, x, y, width, height, alpha colour)
uint32_t GFill(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  if (plane == nullptr) return 0;
  const int64_t x = args.integer(1), y = args.integer(2);
  PlaneRect area;
  if (!CutToClip(*plane, x, y, x + args.integer(3), y + args.integer(4), &area)) return 0;
  const uint32_t color = args.word(5);
  const SpanBlender blend = BlenderFor(*plane);
  if (Opacity(color) == 0 || blend == nullptr) return 1;
  ForEachRow(area.bottom - area.top, area.right - area.left, [&](int32_t i) {
    BlendRow(*plane, blend, area.top + i, area.left, area.right - 1, color, Opacity(color));
  });
  return 1;
}

// gline(plane, x1, y1, x2, y2, alpha colour)
struct LinePoint {
  int64_t x, y;
};

// Moves p onto the plane along the segment towards other, x first and then
// y; false when the segment misses the plane. A point is moved only towards
// an other end on the plane's side of that edge: one beyond the same edge
// means the whole line lies outside (and would divide by zero).
bool ClipEnd(const Plane &plane, LinePoint *p, LinePoint other) {
  const int64_t xMax = plane.width - 1, yMax = plane.height - 1;
  if (p->x < 0 || p->x > xMax) {
    const int64_t edge = p->x < 0 ? 0 : xMax;
    if ((p->x < 0 && other.x < 0) || (p->x > xMax && other.x > xMax)) return false;
    p->y = Interpolate(p->x, p->y, other.x, other.y, edge);
    p->x = edge;
  }
  if (p->y < 0 || p->y > yMax) {
    const int64_t edge = p->y < 0 ? 0 : yMax;
    if ((p->y < 0 && other.y < 0) || (p->y > yMax && other.y > yMax)) return false;
    p->x = Interpolate(p->y, p->x, other.y, other.x, edge);
    p->y = edge;
    if (p->x < 0 || p->x > xMax) return false;
  }
  return true;
}

// An anti-aliased line: one pixel per step along the major axis, the minor
// coordinate in 16.16 shared between the pixel it falls in and the next one
// along the minor axis. The step is pulled one unit towards zero (and the
// start one unit down for rising minors) so that an exact diagonal never
// reaches a whole pixel early.
void DrawSmoothLine(const Plane &plane, SpanBlender blend, LinePoint a, LinePoint b, uint32_t color) {
  const bool xMajor = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
  auto major = [&](const LinePoint &p) { return xMajor ? p.x : p.y; };
  auto minor = [&](const LinePoint &p) { return xMajor ? p.y : p.x; };
  if (major(b) < major(a)) std::swap(a, b);
  const int64_t dMajor = major(b) - major(a), dMinor = minor(b) - minor(a);
  const int64_t step = dMinor * 65536 / dMajor + (dMinor > 0 ? -1 : 1);
  int64_t position = minor(a) * 65536 - (dMinor <= 0 ? 1 : 0);
  const uint8_t opacity = Opacity(color);
  for (int64_t i = 0; i <= dMajor; ++i, position += step) {
    const int64_t at = major(a) + i, across = position >> 16;
    const uint8_t f = static_cast<uint8_t>(position >> 8);
    const uint8_t near = Mul(opacity, 255 - f), far = Mul(opacity, f);
    if (xMajor) {
      BlendPoint(plane, blend, at, across, color, near);
      BlendPoint(plane, blend, at, across + 1, color, far);
    } else {
      BlendPoint(plane, blend, across, at, color, near);
      BlendPoint(plane, blend, across + 1, at, color, far);
    }
  }
}

uint32_t GLine(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  if (plane == nullptr) return 0;
  LinePoint a{args.integer(1), args.integer(2)}, b{args.integer(3), args.integer(4)};
  if (!ClipEnd(*plane, &a, b) || !ClipEnd(*plane, &b, a)) return 0;
  const uint32_t color = args.word(5);
  const SpanBlender blend = BlenderFor(*plane);
  if (Opacity(color) == 0 || blend == nullptr) return 1;
  if (a.y == b.y) {
    BlendRow(*plane, blend, static_cast<int32_t>(a.y), static_cast<int32_t>(std::min(a.x, b.x)),
             static_cast<int32_t>(std::max(a.x, b.x)), color, Opacity(color));
  } else if (a.x == b.x) {
    for (int64_t y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
      BlendPoint(*plane, blend, a.x, y, color, Opacity(color));
  } else {
    DrawSmoothLine(*plane, blend, a, b, color);
  }
  return 1;
}

// gpoly(plane, points, count, alpha colour)
struct PolygonEdge {
  int64_t x;  // 16.16, on the current row
  int64_t top, bottom;  // rows: the upper end drawn, the lower one not
  int64_t slope;  // 16.16 per row
};

// One pass of outline clipping against the line y = row, keeping the side
// below it (or above it). A crossing is interpolated from the edge's upper
// end, so it does not depend on the outline's direction.
std::vector<LinePoint> CutAtRow(const std::vector<LinePoint> &outline, int64_t row, bool keepBelow) {
  auto inside = [&](const LinePoint &p) { return keepBelow ? p.y >= row : p.y <= row; };
  std::vector<LinePoint> out;
  out.reserve(outline.size() + 2);
  for (size_t i = 0; i < outline.size(); ++i) {
    const LinePoint &from = outline[i == 0 ? outline.size() - 1 : i - 1], &to = outline[i];
    if (inside(from) != inside(to)) {
      const LinePoint &upper = from.y < to.y ? from : to, &lower = from.y < to.y ? to : from;
      out.push_back({Interpolate(upper.y, upper.x, lower.y, lower.x, row), row});
    }
    if (inside(to)) out.push_back(to);
  }
  return out;
}

std::vector<PolygonEdge> EdgeList(const std::vector<LinePoint> &outline) {
  std::vector<PolygonEdge> edges;
  for (size_t i = 0; i < outline.size(); ++i) {
    const LinePoint &p = outline[i], &q = outline[(i + 1) % outline.size()];
    if (p.y == q.y) continue;
    const LinePoint &upper = p.y < q.y ? p : q, &lower = p.y < q.y ? q : p;
    edges.push_back({upper.x * 65536, upper.y, lower.y, (lower.x - upper.x) * 65536 / (lower.y - upper.y)});
  }
  return edges;
}

// Even-odd scan conversion: per row the crossings of the active edges, sorted,
// and every other gap between them filled.
void FillPolygon(const Plane &plane, SpanBlender blend, std::vector<PolygonEdge> edges, uint32_t color) {
  std::sort(edges.begin(), edges.end(), [](const PolygonEdge &a, const PolygonEdge &b) { return a.top < b.top; });
  std::vector<PolygonEdge *> active;
  std::vector<int64_t> crossings;
  size_t next = 0;
  for (int64_t y = edges.empty() ? 0 : edges.front().top; next < edges.size() || !active.empty(); ++y) {
    while (next < edges.size() && edges[next].top == y) active.push_back(&edges[next++]);
    std::erase_if(active, [y](const PolygonEdge *e) { return e->bottom <= y; });
    crossings.clear();
    for (PolygonEdge *e : active) {
      crossings.push_back(e->x);
      e->x += e->slope;
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const int64_t first = std::max<int64_t>(crossings[k] >> 16, plane.clip.left);
      const int64_t last = std::min<int64_t>(crossings[k + 1] >> 16, plane.clip.right - 1);
      if (first <= last)
        BlendRow(plane, blend, static_cast<int32_t>(y), static_cast<int32_t>(first), static_cast<int32_t>(last),
                 color, Opacity(color));
    }
  }
}

uint32_t GPoly(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  const uint32_t address = args.word(1);
  const int32_t count = args.integer(2);
  if (plane == nullptr || address == 0 || count < 3 || count > kMaxPolygonPoints) return 0;
  const uint8_t *memory = ArenaView(address, static_cast<uint32_t>(count) * 8);
  if (memory == nullptr) return 0;
  const uint32_t color = args.word(3);
  const SpanBlender blend = BlenderFor(*plane);
  if (Opacity(color) == 0 || blend == nullptr) return 1;
  std::vector<LinePoint> outline(static_cast<size_t>(count));
  for (LinePoint &p : outline) {
    int32_t xy[2];
    std::memcpy(xy, memory, sizeof xy);
    memory += sizeof xy;
    p = {xy[0], xy[1]};
  }
  outline = CutAtRow(outline, plane->clip.top, true);
  outline = CutAtRow(outline, plane->clip.bottom - 1, false);
  FillPolygon(*plane, blend, EdgeList(outline), color);
  return 1;
}

const BuiltinBinding kDrawingBuiltins[] = {
    {BI_gclear, GClear}, {BI_gfill, GFill},         {BI_gline, GLine},
    {BI_gpoly, GPoly},   {BI_dload, DLoadBuiltin}, {BI_dcopy, DCopyBuiltin},
};

}  // namespace

void ClearPlaneArea(const Plane &plane, const PlaneRect &area, uint32_t raw) {
  switch (plane.bitCount) {
    case 8: ClearArea<1>(plane, area, raw); break;
    case 16: ClearArea<2>(plane, area, raw); break;
    case 24: ClearArea<3>(plane, area, raw); break;
    case 32: ClearArea<4>(plane, area, raw); break;
  }
}

void BindDrawingBuiltins() { BindBuiltins(kDrawingBuiltins); }
