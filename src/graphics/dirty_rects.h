// The dirty-rectangle list: rectangles of a destination that changed, and
// the copy that restores exactly those parts from a source (drt_init,
// drt_set, drt_copy; sp_draw restores the background through it).
#pragma once

#include <cstdint>
#include <span>

#include "graphics/plane.h"

inline constexpr int kDirtyRects = 2048;

void ClearDirtyRects();

// The rectangles listed now.
std::span<const PlaneRect> DirtyRectList();

// Appends r (destination coordinates). When the list is full, the stored
// rectangles and r are merged into their union, which becomes the only
// entry, and the result is false. Empty rectangles cover nothing, so they
// do not widen the union.
bool AddDirtyRect(const PlaneRect &r);

// drt_copy: the source area (srcRect, or all of src) placed with its
// top-left at (x, y) on dst, cut to dst's clip and to src; the dirty parts of
// it are copied, each pixel once. Equal depths copy the bytes, 8-bit sources
// into 24/32-bit destinations go through the source's colour table (the
// destination keeps its alpha), other pairs copy nothing. A source that is
// the destination is read as it was before the call.
//
// Returns the built-in's result: 0 for a plane missing or not of 8, 16, 24
// or 32 bits, or a placed area that misses the planes; otherwise 1 (also
// for an empty list). The list is emptied whatever the result, so that a
// failed restore cannot leave it to grow into one union.
int CopyDirtyRects(Plane *dst, int32_t x, int32_t y, const Plane *src, const PlaneRect *srcRect);

void BindDirtyRectBuiltins();
