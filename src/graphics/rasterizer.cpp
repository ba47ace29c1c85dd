// Drawing the frame's triangles: the sort, then each triangle scanline by
// scanline inside the target's clip rectangle, with a (1 / z) depth test.
//
// Rows run from the top vertex's y up to (not including) the bottom's, and a
// row covers the pixels from the left edge's 16.16 position rounded up to the
// right edge's rounded up, so triangles sharing an edge never draw a pixel
// twice. Interpolated values are linear functions of the screen position,
// evaluated at each row's first pixel and stepped across it; float-to-integer
// conversions go through the processor's truncating instructions, which give
// the lowest value for anything out of range instead of undefined behaviour
// (the 16.16 edges can stray a little outside a triangle of huge extent).
#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <utility>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/plane.h"
#include "graphics/render3d_state.h"

namespace {

int32_t ToInt(float value) { return _mm_cvttss_si32(_mm_set_ss(value)); }
int64_t ToInt64(float value) { return _mm_cvttss_si64(_mm_set_ss(value)); }

uint8_t Clamp255(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// An interpolated Gouraud value (k x 240 + 2048) back to its byte.
uint8_t Shade(float value) { return static_cast<uint8_t>(std::clamp(ToInt(value) >> 8, 8, 247)); }

// Colour channel c (0 blue, 1 green, 2 red) of 0x00RRGGBB.
int32_t Channel(uint32_t colour, int c) { return colour >> (8 * c) & 0xFF; }

// At most six values travel with a triangle: (1 / z) first, then three
// colour or darkening channels, or u / z and v / z and three darkening.
constexpr int kMaxValues = 6;

struct Corner {
  int32_t x, y;
  float value[kMaxValues];
};

// A triangle ready for the scanlines: corners sorted by y, and each value's
// change per pixel across and down.
struct Setup {
  Corner c[3];
  int count;
  double dx[kMaxValues], dy[kMaxValues];
};

// False for a triangle without area.
bool Prepare(Setup *s) {
  Corner *c = s->c;
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  if (c[2].y < c[1].y) std::swap(c[1], c[2]);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  const double x1 = static_cast<double>(c[1].x) - c[0].x, y1 = static_cast<double>(c[1].y) - c[0].y;
  const double x2 = static_cast<double>(c[2].x) - c[0].x, y2 = static_cast<double>(c[2].y) - c[0].y;
  const double area = x1 * y2 - x2 * y1;
  if (area == 0) return false;
  for (int k = 0; k < s->count; ++k) {
    const double a1 = double{c[1].value[k]} - c[0].value[k], a2 = double{c[2].value[k]} - c[0].value[k];
    s->dx[k] = (a1 * y2 - a2 * y1) / area;
    s->dy[k] = (a2 * x1 - a1 * x2) / area;
  }
  return true;
}

// An edge from corner a down to corner b (b.y > a.y) in 16.16.
struct Edge {
  int64_t x0, slope;
  int32_t y0;
  int64_t At(int32_t y) const { return x0 + slope * (int64_t{y} - y0); }
};

Edge MakeEdge(const Corner &a, const Corner &b) {
  const int64_t height = int64_t{b.y} - a.y;
  return {int64_t{a.x} * 65536, height > 0 ? (int64_t{b.x} - a.x) * 65536 / height : 0, a.y};
}

int32_t RoundUp(int64_t x16) { return static_cast<int32_t>((x16 + 0xFFFF) >> 16); }

// Calls span(y, xBegin, xEnd, values at xBegin) for each row's run of pixels
// inside clip.
template <class Span>
void Scan(const Setup &s, const PlaneRect &clip, Span span) {
  const Corner *c = s.c;
  const Edge along = MakeEdge(c[0], c[2]), upper = MakeEdge(c[0], c[1]), lower = MakeEdge(c[1], c[2]);
  const int32_t top = std::max(c[0].y, clip.top), bottom = std::min(c[2].y, clip.bottom);
  float values[kMaxValues];
  for (int32_t y = top; y < bottom; ++y) {
    const int64_t a = along.At(y), b = y < c[1].y ? upper.At(y) : lower.At(y);
    const int32_t begin = std::max(RoundUp(std::min(a, b)), clip.left);
    const int32_t end = std::min(RoundUp(std::max(a, b)), clip.right);
    if (begin >= end) continue;
    for (int k = 0; k < s.count; ++k)
      values[k] = static_cast<float>(c[0].value[k] + s.dx[k] * (static_cast<double>(begin) - c[0].x) +
                                     s.dy[k] * (static_cast<double>(y) - c[0].y));
    span(y, begin, end, values);
  }
}

struct Context {
  const RenderTarget &target;
  const std::vector<FrameVertex> &vertices;
};

int32_t *DepthRow(const RenderTarget &target, int32_t y) {
  return target.depth + size_t{static_cast<uint32_t>(y)} * target.plane->width;
}

// Solid colour, flat or Gouraud, written or added, on any depth: the bytes
// blue, green, red, 255, as many as a pixel has.
void DrawSolid(const Context &context, const FrameTriangle &t, Setup &s, bool gouraud, bool added) {
  const RenderTarget &target = context.target;
  uint8_t flat[4] = {0, 0, 0, 255};
  for (int ch = 0; ch < 3; ++ch) {
    flat[ch] = Clamp255(Channel(t.colour, ch) + t.faceLight[ch] - 255);
    if (gouraud)
      for (int i = 0; i < 3; ++i)
        s.c[i].value[1 + ch] = static_cast<float>(
            Clamp255(Channel(t.colour, ch) + t.cornerLight[i][ch] - 255) * 240 + 2048);
  }
  s.count = gouraud ? 4 : 1;
  if (!Prepare(&s)) return;
  const int bytes = target.plane->BytesPerPixel();
  const float dz = static_cast<float>(s.dx[0]);
  const float dk[3] = {static_cast<float>(s.dx[1]), static_cast<float>(s.dx[2]), static_cast<float>(s.dx[3])};
  Scan(s, target.plane->clip, [&](int32_t y, int32_t begin, int32_t end, float *v) {
    int32_t *depth = DepthRow(target, y);
    uint8_t *pixel = target.plane->Row(y) + size_t{static_cast<uint32_t>(begin)} * bytes;
    uint8_t k[4] = {flat[0], flat[1], flat[2], 255};
    for (int32_t x = begin; x < end; ++x, pixel += bytes) {
      const int32_t z = ToInt(v[0]);
      if (z > depth[x]) {
        depth[x] = z;
        if (gouraud) k[0] = Shade(v[1]), k[1] = Shade(v[2]), k[2] = Shade(v[3]);
        for (int b = 0; b < bytes; ++b) pixel[b] = added ? Clamp255(pixel[b] + k[b]) : k[b];
      }
      v[0] += dz;
      if (gouraud) v[1] += dk[0], v[2] += dk[1], v[3] += dk[2];
    }
  });
}

// Textured: u / z, v / z and 1 / z interpolated and divided per pixel; the
// texel darkened; a 32-bit texture laid over the target by its alpha.
template <int TargetBytes, int TextureBytes, bool Gouraud>
void DrawTexturedSpans(const RenderTarget &target, const Plane &texture, const Setup &s, const uint8_t flat[3]) {
  const float dz = static_cast<float>(s.dx[0]), du = static_cast<float>(s.dx[1]), dv = static_cast<float>(s.dx[2]);
  const float dd[3] = {static_cast<float>(s.dx[3]), static_cast<float>(s.dx[4]), static_cast<float>(s.dx[5])};
  const int64_t width = texture.width, height = texture.height;
  Scan(s, target.plane->clip, [&](int32_t y, int32_t begin, int32_t end, float *v) {
    int32_t *depth = DepthRow(target, y);
    uint8_t *pixel = target.plane->Row(y) + size_t{static_cast<uint32_t>(begin)} * TargetBytes;
    for (int32_t x = begin; x < end; ++x, pixel += TargetBytes) {
      const int32_t z = ToInt(v[0]);
      if (z > depth[x]) {
        depth[x] = z;
        // z > 0 here, so the division is finite.
        const float w = 1 / v[0];
        const int64_t column = ((ToInt64(v[1] * w) & 0xFFFF) * width) >> 16;
        const int64_t row = ((ToInt64(v[2] * w) & 0xFFFF) * height) >> 16;
        const uint8_t *texel = texture.Row(static_cast<int32_t>(row)) + column * TextureBytes;
        uint8_t dark[3] = {flat[0], flat[1], flat[2]};
        if (Gouraud) dark[0] = Shade(v[3]), dark[1] = Shade(v[4]), dark[2] = Shade(v[5]);
        for (int ch = 0; ch < 3; ++ch) {
          const auto lit = static_cast<uint8_t>(std::max(texel[ch] - dark[ch], 0));
          pixel[ch] = TextureBytes == 4 ? Mix(texel[3], lit, pixel[ch]) : lit;
        }
        if (TargetBytes == 4) pixel[3] = 255;
      }
      v[0] += dz, v[1] += du, v[2] += dv;
      if (Gouraud) v[3] += dd[0], v[4] += dd[1], v[5] += dd[2];
    }
  });
}

using TexturedSpans = void (*)(const RenderTarget &, const Plane &, const Setup &, const uint8_t *);

template <bool Gouraud>
constexpr TexturedSpans kTexturedSpans[2][2] = {
    {DrawTexturedSpans<3, 3, Gouraud>, DrawTexturedSpans<3, 4, Gouraud>},
    {DrawTexturedSpans<4, 3, Gouraud>, DrawTexturedSpans<4, 4, Gouraud>},
};

bool TrueColour(const Plane &plane) { return plane.bitCount == 24 || plane.bitCount == 32; }

void DrawTextured(const Context &context, const FrameTriangle &t, Setup &s, bool gouraud) {
  const Plane *texture = FindTexture(t.texture);
  // A texture freed since its material was set draws nothing.
  if (texture == nullptr || !TrueColour(*texture) || !TrueColour(*context.target.plane)) return;
  uint8_t flat[3];
  for (int ch = 0; ch < 3; ++ch) {
    flat[ch] = Clamp255(255 - t.faceLight[ch] - Channel(t.colour, ch));
    if (gouraud)
      for (int i = 0; i < 3; ++i)
        s.c[i].value[3 + ch] = static_cast<float>(
            Clamp255(255 - t.cornerLight[i][ch] - Channel(t.colour, ch)) * 240 + 2048);
  }
  for (int i = 0; i < 3; ++i) {
    s.c[i].value[1] = static_cast<float>(t.u[i]) * s.c[i].value[0];
    s.c[i].value[2] = static_cast<float>(t.v[i]) * s.c[i].value[0];
  }
  s.count = gouraud ? 6 : 3;
  if (!Prepare(&s)) return;
  const auto spans = gouraud ? kTexturedSpans<true> : kTexturedSpans<false>;
  spans[context.target.plane->bitCount == 32][texture->bitCount == 32](context.target, *texture, s, flat);
}

void DrawTriangle(const Context &context, const FrameTriangle &t) {
  Setup s;
  for (int i = 0; i < 3; ++i) {
    const FrameVertex &v = context.vertices[t.vertex[i]];
    s.c[i].x = v.x;
    s.c[i].y = v.y;
    s.c[i].value[0] = v.iz;
  }
  const MaterialType &type = kMaterials[t.type];
  const bool gouraud = type.flags & kFlagVertexLight;
  if (type.flags & kFlagTextured)
    DrawTextured(context, t, s, gouraud);
  else
    DrawSolid(context, t, s, gouraud, type.added);
}

// Ascending keys; Hoare's partition about the middle element, looping on the
// larger part so that the stack stays shallow.
void SortByKey(std::vector<std::pair<int64_t, uint32_t>> &order, int64_t left, int64_t right) {
  while (left < right) {
    const int64_t pivot = order[static_cast<size_t>((left + right) / 2)].first;
    int64_t i = left, j = right;
    do {
      while (order[static_cast<size_t>(i)].first < pivot) ++i;
      while (pivot < order[static_cast<size_t>(j)].first) --j;
      if (i <= j) std::swap(order[static_cast<size_t>(i++)], order[static_cast<size_t>(j--)]);
    } while (i <= j);
    if (j - left < right - i) {
      SortByKey(order, left, j);
      left = i;
    } else {
      SortByKey(order, i, right);
      right = j;
    }
  }
}

}  // namespace

void DrawTriangles(const RenderTarget &target, const std::vector<FrameVertex> &vertices,
                   const std::vector<FrameTriangle> &triangles) {
  std::vector<std::pair<int64_t, uint32_t>> order(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) order[i] = {triangles[i].key, static_cast<uint32_t>(i)};
  if (!order.empty()) SortByKey(order, 0, static_cast<int64_t>(order.size()) - 1);
  const Context context{target, vertices};
  for (const auto &[key, index] : order) DrawTriangle(context, triangles[index]);
}
