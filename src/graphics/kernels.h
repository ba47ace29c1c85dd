// The one engine every transfer of pixels between planes goes through:
// straight copies, scaled and mirrored copies, and rotated copies with
// nearest or filtered sampling, each combined with a blend mode.
//
// Whatever the rectangles and positions, nothing outside the planes is read
// or written: rectangles are cut to the destination's clip, the source plane
// and the mask, in 64-bit arithmetic. Results are the built-ins': 1 when the
// transfer was carried out, also when the mode has no kernel for the pair of
// depths (then nothing is drawn); 0 when it was refused (a plane missing or
// not of 8, 16, 24 or 32 bits, a refused mode, nothing left after clipping).
#pragma once

#include <cstdint>

#include "graphics/blend_mode.h"
#include "graphics/plane.h"

// The mask argument is the plane attached to the source's slot, or null; it
// serves modes 5 to 8 and then also bounds the readable source area.

// srcRect (the whole source when null) placed with its top-left at (x, y).
int CopyPlaneRect(Plane *dst, int32_t x, int32_t y, const Plane *src, const PlaneRect *srcRect, const Plane *mask,
                  const BlendMode &mode);

// srcRect scaled onto dstRect, without rotation. A rectangle given right to
// left (or bottom to top) mirrors that axis; both reversed cancel out.
int StretchPlaneRect(Plane *dst, const PlaneRect &dstRect, const Plane *src, const PlaneRect &srcRect,
                     const Plane *mask, const BlendMode &mode);

enum class BlitSampling { kNearest, kFiltered };

// srcRect (whole source when null) scaled onto dstRect (whole destination
// when null) and turned by angle (2048ths of a turn) about its centre; the
// turned box is what is drawn. Reversed rectangles mirror as above. Filtered
// sampling mixes four pixels and fades the edges of 32-bit sources.
int BlitPlaneRect(Plane *dst, const PlaneRect *dstRect, const Plane *src, const PlaneRect *srcRect, const Plane *mask,
                  const BlendMode &mode, int32_t angle, BlitSampling sampling);

// The size of the box that a width x height rectangle turned by angle
// covers, rounded to whole pixels.
void RotatedBoxSize(int64_t width, int64_t height, int32_t angle, int64_t *boxWidth, int64_t *boxHeight);
