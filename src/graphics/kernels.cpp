// The transfer engine's geometry: rectangles cut to the planes, offset
// tables of copies without rotation, the turned box and stepping of rotated
// copies, and the per-call state the kernels read.
//
// All coordinates are 64-bit here: a script may pass any rectangle, and
// widths, centres and products of 32-bit values must not wrap.
#include "graphics/kernels.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/kernel_tables.h"
#include "runtime/lookup_tables.h"

namespace {

// A half-open rectangle in 64-bit edges; a box with right <= left or bottom <= top holds no pixel,
// and Intersect may yield such inverted boxes, which callers test with Empty rather than use.
struct Box {
  int64_t left = 0, top = 0, right = 0, bottom = 0;

  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// Edge-wise overlap; disjoint inputs give an inverted box, e.g. 0..5 with 8..10 gives 8..5, which
// Empty reports as empty.
Box Intersect(const Box &a, const Box &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Box Bounds(const Plane &plane) { return {0, 0, plane.width, plane.height}; }

// The clip rectangle is cut to the plane, so a clip set larger than the plane never lets a kernel
// address rows or columns outside it.
Box ClipArea(const Plane &plane) {
  return Intersect({plane.clip.left, plane.clip.top, plane.clip.right, plane.clip.bottom}, Bounds(plane));
}

// Exchanged edges are put in order; each exchange toggles the axis' mirror.
Box Normalized(const PlaneRect &r, bool *mirrorX, bool *mirrorY) {
  // Both rectangles of a transfer toggle the same two flags, so a source and a destination each
  // given reversed cancel out to no mirror.
  Box box{r.left, r.top, r.right, r.bottom};
  if (box.left > box.right) std::swap(box.left, box.right), *mirrorX = !*mirrorX;
  if (box.top > box.bottom) std::swap(box.top, box.bottom), *mirrorY = !*mirrorY;
  return box;
}

void ReadColorTable(const Plane &plane, uint32_t *colors) {
  // A count outside 0..256 is clamped, so no more than the 256 slots are filled and none is left
  // unset; entries past the count read as opaque black, and every entry gets 0xFF in its top byte.
  const int32_t count = std::clamp(plane.colors, 0, 256);
  const uint8_t *table = plane.ColorTable();
  for (int32_t i = 0; i < 256; ++i)
    colors[i] = i < count ? (PixelFormat<4>::Raw(table + 4 * i) & 0xFFFFFF) | 0xFF000000 : 0xFF000000;
}

// The colour key in the form the plane stores pixels, so kernels can compare raw pixels: a palette
// index for 1-byte planes, packed 15-bit RGB for 2-byte planes, plain RGB otherwise.
uint32_t KeyInFormat(uint32_t key, int bytes) {
  switch (bytes) {
    case 1:
      return ColorToIndex(key);
    case 2:
      return PackRgb15(ColorToRgb(key));
    default:
      return ColorToRgb(key);
  }
}

// Fields are shared between modes: threshold and width reuse alpha and strength, and byteMask
// holds the raw key.
void SetUpState(const PreparedMode &mode, const Plane &src, const Plane &dst, KernelState *k) {
  k->alpha = mode.alpha;
  k->mulAlpha = MulRow(mode.alpha);
  k->mulAlphaInverse = MulRow(255 - mode.alpha);
  k->mulStrength = MulRow(mode.strength);
  k->mulStrengthInverse = MulRow(255 - mode.strength);
  // A mode without its own table falls back to the normal blend table; tintRows then holds, for
  // each of the tint's three bytes, the entry of that table the byte selects.
  k->table = mode.table != nullptr ? mode.table : BlendTable[kBlendNormal];
  const uint32_t tint = ColorToRgb(mode.color);
  for (int i = 0; i < 3; ++i) k->tintRows[i] = k->table[ByteOf(tint, i)];
  k->threshold = mode.alpha;
  k->width = mode.strength;
  // Four 2-bit selectors from operation, lowest bits first: 0xE4 gives 0, 1, 2, 3.
  for (int i = 0; i < 4; ++i) k->selectors[i] = mode.operation >> (2 * i) & 3;
  k->byteMask = mode.key;
  // Keys are converted only for the mode that compares them, and into the format of the plane they
  // are compared against.
  if (mode.mode == kModeSourceKey) k->sourceKey = KeyInFormat(mode.key, src.BytesPerPixel());
  if (mode.mode == kModeDestinationKey) k->destinationKey = KeyInFormat(mode.key, dst.BytesPerPixel());
  if (mode.mode == kModeSoftThreshold) BuildThresholdRamp(mode.alpha, mode.strength, k->ramp);
  // 8-bit planes get their palettes expanded to 32-bit colours for the kernels to read.
  if (src.bitCount == 8) ReadColorTable(src, k->sourceColors);
  if (dst.bitCount == 8) ReadColorTable(dst, k->destinationColors);
  // Between two 8-bit planes, indexMap sends each source index to a destination index through
  // InverseColorMap when ColorMapping is non-zero, and leaves indices unchanged otherwise.
  if (src.bitCount == 8 && dst.bitCount == 8)
    for (int i = 0; i < 256; ++i)
      k->indexMap[i] = ColorMapping != 0 ? InverseColorMap[ColorMapIndex(k->sourceColors[i])] : static_cast<uint8_t>(i);
}

// A transfer's planes and mode, checked and prepared, and the part of the
// source that may be read.
struct Transfer {
  // snapshot owns any copies that source and mask point into, so those pointers stay valid only
  // while the Transfer lives; kernels must run before it goes out of scope.
  PreparedMode mode;
  const Plane *source = nullptr;
  const Plane *mask = nullptr;  // only when the mode uses it
  Box readable;
  std::unique_ptr<Plane> snapshot[2];
};

// A plane read while it is written gets a snapshot of the area read, so
// that the result does not depend on the order the rows are done in.
const Plane *Snapshot(const Plane *plane, const Plane *dst, const Box &area, std::unique_ptr<Plane> *copy) {
  // Planes other than the destination are read in place.
  if (plane != dst) return plane;
  *copy = AllocatePlane(plane->width, plane->height, plane->bitCount, static_cast<uint32_t>(plane->colors));
  // Allocation failure yields null, which BeginTransfer turns into a failed call.
  if (*copy == nullptr) return nullptr;
  std::memcpy((*copy)->ColorTable(), plane->ColorTable(), 4 * static_cast<size_t>(plane->colors));
  const int64_t bytes = plane->bitCount / 8;
  // Only the rows and columns of area are copied; the kernels read nothing outside the transfer's
  // readable box, which is what is passed as area.
  for (int64_t y = area.top; y < area.bottom; ++y)
    std::memcpy((*copy)->Row(static_cast<int32_t>(y)) + area.left * bytes,
                plane->Row(static_cast<int32_t>(y)) + area.left * bytes, static_cast<size_t>(area.Width() * bytes));
  return copy->get();
}

bool BeginTransfer(const Plane *dst, const Plane *src, const Plane *mask, const BlendMode &record, const Box &srcBox,
                   Transfer *t) {
  // Fails with no plane touched when either plane is not drawable or the mode record does not
  // prepare; the mode is told whether a mask was given and sets masked from that.
  if (!Drawable(dst) || !Drawable(src)) return false;
  if (!PrepareBlendMode(record, mask != nullptr, &t->mode)) return false;
  // The requested source box cut to the source plane: 0..50 by -5..20 on a 40 by 30 plane gives
  // 0..40 by 0..20.
  t->readable = Intersect(srcBox, Bounds(*src));
  if (t->mode.masked) {
    // The mask is read a byte per pixel, so narrower pixels cannot serve.
    if (!Drawable(mask)) return false;
    t->readable = Intersect(t->readable, Bounds(*mask));
  }
  if (t->readable.Empty()) return false;
  // Snapshots are taken after the box is cut, so only the part actually read is copied, and the
  // mask is copied only when the mode uses it.
  t->source = Snapshot(src, dst, t->readable, &t->snapshot[0]);
  if (t->mode.masked) t->mask = Snapshot(mask, dst, t->readable, &t->snapshot[1]);
  return t->source != nullptr && (!t->mode.masked || t->mask != nullptr);
}

// The pair index of kernel_tables.h: a 4-byte source onto a 3-byte destination gives 3 * 4 + 2 =
// 14.
int Pair(const Plane &src, const Plane &dst) { return FormatPair(src.BytesPerPixel(), dst.BytesPerPixel()); }

CopyKernel FindCopyKernel(const PreparedMode &mode, int pair) {
  // Masked tables start at kModeAlpha, so a masked mode indexes by its distance from it; unmasked
  // mode 2 with pair 14 picks entry 2 * kFormatPairs + 14.
  return mode.masked ? MaskedCopyKernels[(mode.mode - kModeAlpha) * kFormatPairs + pair]
                     : CopyKernels[mode.mode * kFormatPairs + pair];
}

// Indexed as in FindCopyKernel, with the filtered tables chosen for filtered sampling.
BlitKernel FindBlitKernel(const PreparedMode &mode, int pair, BlitSampling sampling) {
  const bool filtered = sampling == BlitSampling::kFiltered;
  if (mode.masked) {
    const int index = (mode.mode - kModeAlpha) * kFormatPairs + pair;
    return filtered ? MaskedFilterKernels[index] : MaskedBlitKernels[index];
  }
  const int index = mode.mode * kFormatPairs + pair;
  return filtered ? FilterKernels[index] : BlitKernels[index];
}

uint8_t *PixelAt(Plane *plane, int64_t x, int64_t y) {
  // x and y must lie inside the plane; callers pass corners of areas already cut to the
  // destination clip.
  return plane->Row(static_cast<int32_t>(y)) + x * plane->BytesPerPixel();
}

// The source positions of destination columns (or rows) from..to-1 of a
// rectangle of size destinationSize onto one of sourceSize starting at
// sourceStart, advancing in 32.32 fixed point; mirrored counts from the far
// end. Then the leading and trailing positions outside [lo, hi) are dropped
// (the mapping is monotonic, so the rest lies inside): *skip receives how
// many were dropped in front.
std::vector<int32_t> OffsetTable(int64_t from, int64_t to, int64_t destinationSize, int64_t sourceStart,
                                 int64_t sourceSize, bool mirrored, int64_t lo, int64_t hi, int64_t *skip) {
  // Source pixels per destination pixel in 32.32: a destination of 4 over a source of 2 gives
  // 2^31, so k = 0..3 map to offsets 0, 0, 1, 1, and mirrored i = 0..3 to 1, 1, 0, 0.
  // destinationSize must be non-zero, which callers ensure by rejecting empty boxes.
  const unsigned __int128 step =
      (static_cast<unsigned __int128>(sourceSize) << 32) / static_cast<uint64_t>(destinationSize);
  std::vector<int32_t> table;
  table.reserve(static_cast<size_t>(to - from));
  *skip = 0;
  for (int64_t i = from; i < to; ++i) {
    const int64_t k = mirrored ? destinationSize - 1 - i : i;
    // The product is taken in 128 bits, so large sizes and indices cannot overflow before the
    // shift.
    const int64_t position = sourceStart + static_cast<int64_t>((static_cast<unsigned __int128>(k) * step) >> 32);
    if (position < lo || position >= hi) {
      // Only drops before the first kept entry count towards skip; later drops are trailing and
      // just shorten the table.
      if (table.empty()) ++*skip;
      continue;
    }
    table.push_back(static_cast<int32_t>(position));
  }
  return table;
}

int RunCopy(Plane *dst, const Transfer &t, const KernelState &state, uint8_t *destination,
            const std::vector<int32_t> &columns, const std::vector<int32_t> &rows) {
  // The destination is stepped by minus the pitch, the job's step to the row below. A pair with no
  // kernel draws nothing but still reports 1.
  const CopyKernel kernel = FindCopyKernel(t.mode, Pair(*t.source, *dst));
  if (kernel == nullptr) return 1;
  kernel({destination, -static_cast<int64_t>(dst->pitch), t.source, t.mask, columns.data(), rows.data(),
          static_cast<int32_t>(columns.size()), static_cast<int32_t>(rows.size()), &state});
  return 1;
}

}  // namespace

int CopyPlaneRect(Plane *dst, int32_t x, int32_t y, const Plane *src, const PlaneRect *srcRect, const Plane *mask,
                  const BlendMode &mode) {
  if (src == nullptr) return 0;
  const Box srcBox =
      srcRect != nullptr ? Box{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom} : Bounds(*src);
  // A source rectangle given with reversed edges is empty here and fails; copies do not mirror.
  if (srcBox.Empty()) return 0;
  Transfer t;
  if (!BeginTransfer(dst, src, mask, mode, srcBox, &t)) return 0;
  // The offset from source to destination coordinates.
  const int64_t dx = int64_t{x} - srcBox.left, dy = int64_t{y} - srcBox.top;
  const Box clip = ClipArea(*dst);
  // The work area is in source coordinates: the readable box cut to the destination clip moved
  // back by dx, dy. With x = 10, a source box starting at 0 and a clip of 0..100, the clip becomes
  // -10..90, so a readable 0..50 stays whole and lands at destination 10..60.
  const Box area = Intersect(t.readable, {clip.left - dx, clip.top - dy, clip.right - dx, clip.bottom - dy});
  if (area.Empty()) return 0;
  uint8_t *destination = PixelAt(dst, area.left + dx, area.top + dy);
  const int sourceBytes = t.source->BytesPerPixel(), destinationBytes = dst->BytesPerPixel();
  KernelState state;
  SetUpState(t.mode, *t.source, *dst, &state);
  // Masked transfers always take the table kernel; an unmasked one tries a direct loop first.
  if (!t.mode.masked) {
    const DirectCopyJob job{destination,
                            -static_cast<int64_t>(dst->pitch),
                            t.source->Row(static_cast<int32_t>(area.top)) + area.left * sourceBytes,
                            -static_cast<int64_t>(t.source->pitch),
                            static_cast<int32_t>(area.Width()),
                            static_cast<int32_t>(area.Height()),
                            &state};
    if (RunDirectCopy(t.mode, sourceBytes, destinationBytes, job)) return 1;
  }
  // Identity tables: column i reads source column area.left + i, so the general kernel performs an
  // unscaled copy.
  std::vector<int32_t> columns(static_cast<size_t>(area.Width())), rows(static_cast<size_t>(area.Height()));
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int32_t>(area.left + static_cast<int64_t>(i));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int32_t>(area.top + static_cast<int64_t>(i));
  return RunCopy(dst, t, state, destination, columns, rows);
}

int StretchPlaneRect(Plane *dst, const PlaneRect &dstRect, const Plane *src, const PlaneRect &srcRect,
                     const Plane *mask, const BlendMode &mode) {
  if (src == nullptr) return 0;
  bool mirrorX = false, mirrorY = false;
  const Box to = Normalized(dstRect, &mirrorX, &mirrorY), from = Normalized(srcRect, &mirrorX, &mirrorY);
  if (to.Empty() || from.Empty()) return 0;
  Transfer t;
  if (!BeginTransfer(dst, src, mask, mode, from, &t)) return 0;
  // Unlike copies, the clip is applied in destination coordinates; the offset tables map the
  // clipped columns back to source positions and drop those outside the readable box.
  const Box area = Intersect(to, ClipArea(*dst));
  if (area.Empty()) return 0;
  int64_t skipX, skipY;
  const std::vector<int32_t> columns = OffsetTable(area.left - to.left, area.right - to.left, to.Width(), from.left,
                                                   from.Width(), mirrorX, t.readable.left, t.readable.right, &skipX);
  const std::vector<int32_t> rows = OffsetTable(area.top - to.top, area.bottom - to.top, to.Height(), from.top,
                                                from.Height(), mirrorY, t.readable.top, t.readable.bottom, &skipY);
  if (columns.empty() || rows.empty()) return 0;
  KernelState state;
  SetUpState(t.mode, *t.source, *dst, &state);
  // Dropped leading columns and rows move the first destination pixel by skipX and skipY, so each
  // kept entry still lands on the destination pixel it was computed for.
  return RunCopy(dst, t, state, PixelAt(dst, area.left + skipX, area.top + skipY), columns, rows);
}

// The box of a width by height rectangle turned by angle: |w cos| + |h sin| wide and |h cos| + |w
// sin| high, from 16.16 table values rounded to whole pixels. The cosine is the sine a quarter of
// the table further on.
void RotatedBoxSize(int64_t width, int64_t height, int32_t angle, int64_t *boxWidth, int64_t *boxHeight) {
  const int32_t *sine = SineTable();
  const int32_t a = angle & (kSineSteps - 1);
  const int64_t c = std::abs(int64_t{sine[a + kSineSteps / 4]}), s = std::abs(int64_t{sine[a]});
  *boxWidth = (width * c + height * s + 0x8000) >> 16;
  *boxHeight = (height * c + width * s + 0x8000) >> 16;
}

int BlitPlaneRect(Plane *dst, const PlaneRect *dstRect, const Plane *src, const PlaneRect *srcRect, const Plane *mask,
                  const BlendMode &mode, int32_t angle, BlitSampling sampling) {
  if (dst == nullptr || src == nullptr) return 0;
  bool mirrorX = false, mirrorY = false;
  const Box to = dstRect != nullptr ? Normalized(*dstRect, &mirrorX, &mirrorY) : Bounds(*dst);
  const Box from = srcRect != nullptr ? Normalized(*srcRect, &mirrorX, &mirrorY) : Bounds(*src);
  if (to.Empty() || from.Empty()) return 0;
  Transfer t;
  if (!BeginTransfer(dst, src, mask, mode, from, &t)) return 0;

  // One mirrored axis turns the picture the other way.
  int32_t a = angle & (kSineSteps - 1);
  // The angle is reduced first, so the reversed one stays inside the table.
  if (mirrorX != mirrorY) a = (kSineSteps - a) & (kSineSteps - 1);
  const int64_t c = SineTable()[a + kSineSteps / 4], s = SineTable()[a];
  const int64_t w = to.Width(), h = to.Height(), sw = from.Width(), sh = from.Height();
  int64_t boxWidth, boxHeight;
  RotatedBoxSize(w, h, a, &boxWidth, &boxHeight);
  // The box is centred on the destination rectangle: a 10 wide rectangle at 0 with a 14 wide box
  // gives 5 - 7 = -2, so the box spans -2..12 before clipping.
  const int64_t boxLeft = to.left + w / 2 - boxWidth / 2, boxTop = to.top + h / 2 - boxHeight / 2;
  const Box box{boxLeft, boxTop, boxLeft + boxWidth, boxTop + boxHeight};
  const Box area = Intersect(box, ClipArea(*dst));
  if (area.Empty()) return 0;

  const BlitKernel kernel = FindBlitKernel(t.mode, Pair(*t.source, *dst), sampling);
  // A pair with no kernel draws nothing and still reports 1.
  if (kernel == nullptr) return 1;

  // The box's first pixel relative to its centre, counted from the far end
  // along a mirrored axis. The drawn area starts whole steps from it, so a
  // clipped draw samples exactly the pixels the whole one does.
  const int64_t dx = mirrorX ? boxWidth - 1 - boxWidth / 2 : -(boxWidth / 2);
  const int64_t dy = mirrorY ? boxHeight - 1 - boxHeight / 2 : -(boxHeight / 2);
  const int64_t stepsRight = area.left - box.left, stepsDown = area.top - box.top;
  // The source centre in 16.16; odd sizes add half a pixel, so a 5 wide source at 0 gives 2.5 and
  // a 4 wide one 2.0.
  const __int128 cu = static_cast<__int128>(from.left + sw / 2) * 65536 + (sw % 2 != 0 ? 0x8000 : 0);
  const __int128 cv = static_cast<__int128>(from.top + sh / 2) * 65536 + (sh % 2 != 0 ? 0x8000 : 0);
  // Products "times the scale" are times the source size over the destination size, truncated.
  auto scaleX = [&](__int128 value) { return value * sw / w; };
  auto scaleY = [&](__int128 value) { return value * sh / h; };
  // Mirroring only reverses the direction of the steps; dx and dy already start from the far end.
  const int64_t columnSign = mirrorX ? -1 : 1, rowSign = mirrorY ? -1 : 1;

  KernelState state;
  SetUpState(t.mode, *t.source, *dst, &state);
  BlitJob job;
  job.destination = PixelAt(dst, area.left, area.top);
  job.destinationStep = -static_cast<int64_t>(dst->pitch);
  job.source = t.source;
  job.mask = t.mask;
  job.width = static_cast<int32_t>(area.Width());
  job.height = static_cast<int32_t>(area.Height());
  // Each step right moves the source position by (cos, sin) and each step down by (-sin, cos),
  // each axis then scaled by source size over destination size.
  job.columnU = static_cast<int64_t>(scaleX(c)) * columnSign;
  job.columnV = static_cast<int64_t>(scaleY(s)) * columnSign;
  job.rowU = static_cast<int64_t>(scaleX(-s)) * rowSign;
  job.rowV = static_cast<int64_t>(scaleY(c)) * rowSign;
  // The first drawn pixel's position: the box's first pixel rotated about the centre and scaled,
  // plus whole steps to the clipped area, kept in 128 bits since 64-bit coordinates times 16.16
  // values can exceed 64 bits.
  job.u = scaleX(static_cast<__int128>(dx) * c - static_cast<__int128>(dy) * s) + cu +
          static_cast<__int128>(stepsRight) * job.columnU + static_cast<__int128>(stepsDown) * job.rowU;
  job.v = scaleY(static_cast<__int128>(dx) * s + static_cast<__int128>(dy) * c) + cv +
          static_cast<__int128>(stepsRight) * job.columnV + static_cast<__int128>(stepsDown) * job.rowV;
  // The readable box lies inside the source plane, whose edges are 32-bit, so these casts keep
  // their values.
  job.area = {static_cast<int32_t>(t.readable.left), static_cast<int32_t>(t.readable.top),
              static_cast<int32_t>(t.readable.right), static_cast<int32_t>(t.readable.bottom)};
  job.state = &state;
  kernel(job);
  return 1;
}
