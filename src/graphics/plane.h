// Planes: the off-screen images all drawing happens on, and the table of
// 1024 numbered slots scripts address them by.
//
// A plane's header, colour table and pixels live in script memory, because
// scripts receive their addresses (ginfo) and write pixels directly. They are
// host-owned blocks, so a script cannot free them. The host never trusts the
// header copy in script memory: width, height, bit count and pitch are kept
// here as well, and every kernel reads these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "vm/arena.h"

inline constexpr int kPlaneSlots = 1024;
inline constexpr uint32_t kBitmapHeaderSize = 40;

struct PlaneRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Rectangles hold [left, right) x [top, bottom); an inverted one is empty.
inline bool Empty(const PlaneRect &r) { return r.right <= r.left || r.bottom <= r.top; }

inline PlaneRect Intersect(const PlaneRect &a, const PlaneRect &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline PlaneRect Union(const PlaneRect &a, const PlaneRect &b) {
  if (Empty(b)) return a;
  if (Empty(a)) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

struct Plane {
  uint32_t info = 0;  // script address: 40-byte bitmap header, then the colour table
  uint32_t bits = 0;  // script address of the pixels, rows bottom-up
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitCount = 0;
  int32_t pitch = 0;  // bytes per row, padded to 4
  int32_t colors = 0;  // colour table entries (0 above 8 bits)
  PlaneRect clip;  // always inside the plane (empty when a script's rectangle misses it)
  std::string name;  // the file it was loaded from (CP932); empty for created planes

  ~Plane();

  int32_t BytesPerPixel() const { return bitCount / 8; }
  // The row y (0 = top), never null for 0 <= y < height.
  uint8_t *Row(int32_t y) const {
    return ArenaBase + bits + static_cast<uint64_t>(height - 1 - y) * static_cast<uint32_t>(pitch);
  }
  // The pixel at (x, y), or null outside the plane (compared unsigned, so
  // negative coordinates are outside too).
  uint8_t *PixelAddress(int32_t x, int32_t y) const;
  // Colour table entries: blue, green, red, 0.
  uint8_t *ColorTable() const { return ArenaBase + info + kBitmapHeaderSize; }
  uint8_t *Header() const { return ArenaBase + info; }
};

// A plane of 8, 16, 24 or 32 bits, the depths pixels are drawn into (1- and
// 4-bit planes are only loaded and saved).
inline bool Drawable(const Plane *plane) {
  return plane != nullptr &&
         (plane->bitCount == 8 || plane->bitCount == 16 || plane->bitCount == 24 || plane->bitCount == 32);
}

// Creates a plane with its header, default colour table and zeroed pixels.
// On failure the message is reported and the result is null.
std::unique_ptr<Plane> CreatePlane(int32_t width, int32_t height, int32_t bitCount);
// The same without the message, for the image readers that report their own.
std::unique_ptr<Plane> AllocatePlane(int32_t width, int32_t height, int32_t bitCount, uint32_t colors);

// The plane in a slot; null for numbers outside 0..1023 and empty slots.
Plane *FindPlane(int32_t number);
// The plane of the slot attached to this one, or null.
Plane *FindMaskPlane(int32_t number);
// Puts a plane into a slot, freeing the one there.
void PlacePlane(int32_t number, std::unique_ptr<Plane> plane);
// Frees the plane in a slot, unless it is the view or active page; returns
// false for numbers outside 0..1023.
bool FreePlane(int32_t number);
// Frees every plane except the two pages and clears every attachment.
void FreeAllPlanes();
// Frees every plane, pages included (shutdown).
void ReleaseAllPlanes();
bool AttachPlane(int32_t number, int32_t mask);
bool DetachPlane(int32_t number);

// The slot argument of galloc and gload: 0..1023 names a slot (its plane is
// freed); any other value is a script address that receives the number of
// the highest free slot. -1 when there is none (also stored), or when the
// address cannot be written.
int32_t PrepareSlot(uint32_t argument);

// Sets every pixel of area (inside the plane) to the raw value as gclear
// does: the low bytes of raw, packed to 15 bits on 16-bit planes.
void ClearPlaneArea(const Plane &plane, const PlaneRect &area, uint32_t raw);

int32_t ViewPage();
void SetViewPage(int32_t number);
int32_t ActivePage();
void SetActivePage(int32_t number);

// The system variable color_mapping: 8-bit to 8-bit copies map colours
// through InverseColorMap instead of copying indices.
extern int32_t ColorMapping;
