// The dirty-rectangle list and the copy that restores its parts of a
// destination from a source (drt_init, drt_set, drt_copy).
//
// The copy sweeps horizontal bands between consecutive rectangle edges:
// within a band the rectangles covering it do not change, so its covered
// spans are the merged intervals of that set, kept sorted by left edge, and
// each span is copied as one rectangle. So every covered pixel is copied
// once, with one call per span and band instead of per row.
#include "graphics/dirty_rects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/sprite_records.h"
#include "vm/builtins.h"

namespace {

PlaneRect g_rects[kDirtyRects];
int g_count = 0;

bool Covers(const PlaneRect &outer, const PlaneRect &inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// width pixels from s to d; colors maps 8-bit indices to 0x00RRGGBB.
using RowCopy = void (*)(uint8_t *d, const uint8_t *s, int32_t width, const uint32_t *colors);

template <int Bytes>
void CopyBytes(uint8_t *d, const uint8_t *s, int32_t width, const uint32_t *) {
  std::memcpy(d, s, static_cast<size_t>(width) * Bytes);
}

// Blue, green and red of each index's colour; a 32-bit pixel keeps its alpha.
template <int Bytes>
void ExpandIndices(uint8_t *d, const uint8_t *s, int32_t width, const uint32_t *colors) {
  for (int32_t x = 0; x < width; ++x, d += Bytes) {
    const uint32_t c = colors[s[x]];
    d[0] = static_cast<uint8_t>(c), d[1] = static_cast<uint8_t>(c >> 8), d[2] = static_cast<uint8_t>(c >> 16);
  }
}

// By source and destination bytes per pixel; null: the pair is not copied.
constexpr RowCopy kRowCopies[4][4] = {
    {CopyBytes<1>, nullptr, ExpandIndices<3>, ExpandIndices<4>},
    {nullptr, CopyBytes<2>, nullptr, nullptr},
    {nullptr, nullptr, CopyBytes<3>, nullptr},
    {nullptr, nullptr, nullptr, CopyBytes<4>},
};

// The placed area on the destination and where its pixels come from.
struct Restore {
  Plane *dst;
  PlaneRect area;
  const uint8_t *source;  // the pixel that lands on the area's top-left
  int64_t sourceStep;     // bytes from a source row to the one below it
  int sourceBytes;
  RowCopy copy;
  uint32_t colors[256];

  // Copies [left, right) x [top, bottom), which lies inside the area. On
  // one thread: copying is bound by memory, and a team of threads started
  // here would spin on after it through the sprites drawn next.
  void CopyRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    const int32_t width = right - left;
    const int destinationBytes = dst->BytesPerPixel();
    for (int32_t y = top; y < bottom; y++)
      copy(dst->Row(y) + static_cast<int64_t>(left) * destinationBytes,
           source + (y - area.top) * sourceStep + static_cast<int64_t>(left - area.left) * sourceBytes, width,
           colors);
  }
};

// Copies the union of rects (each inside the area) band by band.
void SweepBands(std::vector<PlaneRect> &rects, const Restore &restore) {
  std::sort(rects.begin(), rects.end(), [](const PlaneRect &a, const PlaneRect &b) { return a.top < b.top; });
  std::vector<int32_t> edges;
  edges.reserve(2 * rects.size());
  for (const PlaneRect &r : rects) edges.push_back(r.top), edges.push_back(r.bottom);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  std::vector<PlaneRect> active;  // covering the band, by left edge
  size_t next = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int32_t top = edges[i], bottom = edges[i + 1];
    std::erase_if(active, [&](const PlaneRect &r) { return r.bottom <= top; });
    for (; next < rects.size() && rects[next].top <= top; ++next) {
      const auto at = std::upper_bound(active.begin(), active.end(), rects[next].left,
                                       [](int32_t left, const PlaneRect &r) { return left < r.left; });
      active.insert(at, rects[next]);
    }
    // Overlapping or touching intervals make one span.
    for (size_t k = 0; k < active.size();) {
      const int32_t left = active[k].left;
      int32_t right = active[k].right;
      for (++k; k < active.size() && active[k].left <= right; ++k) right = std::max(right, active[k].right);
      restore.CopyRect(left, top, right, bottom);
    }
  }
}

int CopyDirtyParts(Plane *dst, int32_t x, int32_t y, const Plane *src, const PlaneRect *srcRect) {
  if (!Drawable(dst) || !Drawable(src)) return 0;
  const PlaneRect from = srcRect != nullptr ? *srcRect : PlaneRect{0, 0, src->width, src->height};
  // Cut to the source plane, moved by the offset from source to destination
  // coordinates, and cut to the clip; 64 bits, since any of these may be
  // near the ends of the 32-bit range.
  const int64_t dx = int64_t{x} - from.left, dy = int64_t{y} - from.top;
  const PlaneRect clip = Intersect(dst->clip, {0, 0, dst->width, dst->height});
  const int64_t left = std::max(std::max<int64_t>(from.left, 0) + dx, int64_t{clip.left});
  const int64_t top = std::max(std::max<int64_t>(from.top, 0) + dy, int64_t{clip.top});
  const int64_t right = std::min(std::min<int64_t>(from.right, src->width) + dx, int64_t{clip.right});
  const int64_t bottom = std::min(std::min<int64_t>(from.bottom, src->height) + dy, int64_t{clip.bottom});
  if (right <= left || bottom <= top) return 0;
  const PlaneRect area{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                       static_cast<int32_t>(bottom)};
  if (g_count == 0) return 1;

  Restore restore;
  restore.copy = kRowCopies[src->BytesPerPixel() - 1][dst->BytesPerPixel() - 1];
  if (restore.copy == nullptr) return 1;
  std::vector<PlaneRect> rects;
  bool whole = false;
  for (int i = 0; i < g_count; ++i) {
    const PlaneRect r = Intersect(g_rects[i], area);
    if (Empty(r)) continue;
    whole = whole || Covers(r, area);
    rects.push_back(r);
  }
  if (rects.empty()) return 1;

  restore.dst = dst;
  restore.area = area;
  restore.sourceBytes = src->BytesPerPixel();
  const int64_t rowBytes = int64_t{area.right - area.left} * restore.sourceBytes;
  const uint8_t *first = src->Row(static_cast<int32_t>(top - dy)) + (left - dx) * restore.sourceBytes;
  // A source that is the destination is read as it was before the call.
  std::vector<uint8_t> snapshot;
  if (src == dst) {
    snapshot.resize(static_cast<size_t>(rowBytes * (area.bottom - area.top)));
    for (int32_t row = 0; row < area.bottom - area.top; ++row)
      std::memcpy(&snapshot[static_cast<size_t>(row * rowBytes)], first - int64_t{row} * src->pitch,
                  static_cast<size_t>(rowBytes));
    restore.source = snapshot.data();
    restore.sourceStep = rowBytes;
  } else {
    restore.source = first;
    restore.sourceStep = -int64_t{src->pitch};
  }
  if (src->bitCount == 8 && dst->bitCount > 8) {
    // Entries past the plane's table are black, as in every other copy.
    const int32_t count = std::clamp(src->colors, 0, 256);
    const uint8_t *table = src->ColorTable();
    for (int32_t i = 0; i < 256; ++i)
      restore.colors[i] = i < count ? uint32_t{table[4 * i]} | table[4 * i + 1] << 8 | table[4 * i + 2] << 16 : 0;
  }

  if (whole)
    restore.CopyRect(area.left, area.top, area.right, area.bottom);
  else
    SweepBands(rects, restore);
  return 1;
}

uint32_t DrtInit(BuiltinArgs) {
  ClearDirtyRects();
  return 1;
}

// drt_set(rect)
uint32_t DrtSet(BuiltinArgs args) {
  PlaneRect rect;
  if (args.word(0) == 0 || !ArenaLoad(args.word(0), &rect)) return 0;
  return AddDirtyRect(rect) ? 1 : 0;
}

// drt_copy(destination, x, y, source, rect)
uint32_t DrtCopy(BuiltinArgs args) {
  const uint32_t address = args.word(4);
  PlaneRect rect;
  if (address != 0 && !ArenaLoad(address, &rect)) {
    ClearDirtyRects();
    return 0;
  }
  return CopyDirtyRects(FindPlane(args.integer(0)), args.integer(1), args.integer(2), FindPlane(args.integer(3)),
                        address != 0 ? &rect : nullptr);
}

const BuiltinBinding kBindings[] = {
    {BI_drt_init, DrtInit},
    {BI_drt_set, DrtSet},
    {BI_drt_copy, DrtCopy},
};

}  // namespace

void ClearDirtyRects() { g_count = 0; }

std::span<const PlaneRect> DirtyRectList() { return {g_rects, static_cast<size_t>(g_count)}; }

bool AddDirtyRect(const PlaneRect &r) {
  if (g_count < kDirtyRects) {
    g_rects[g_count++] = r;
    return true;
  }
  PlaneRect merged = r;
  for (int i = 0; i < g_count; ++i) merged = Union(merged, g_rects[i]);
  g_rects[0] = merged;
  g_count = 1;
  return false;
}

int CopyDirtyRects(Plane *dst, int32_t x, int32_t y, const Plane *src, const PlaneRect *srcRect) {
  const int result = CopyDirtyParts(dst, x, y, src, srcRect);
  ClearDirtyRects();
  return result;
}

void BindDirtyRectBuiltins() { BindBuiltins(kBindings); }
