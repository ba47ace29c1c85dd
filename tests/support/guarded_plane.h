// Planes whose pixels lie in the middle of guard bytes, so that any read or
// write outside the pixels (row padding, before the first row, after the
// last) shows. Graphics code reads only the host fields of a plane record,
// so the record can stand over any block of script memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "graphics/plane.h"

inline constexpr uint32_t kGuardBytes = 64;
inline constexpr uint8_t kGuardFill = 0xEE;

inline int32_t GuardedPitch(int32_t width, int32_t bitCount, int32_t extraPadding) {
  return (width * bitCount + 31) / 32 * 4 + extraPadding;
}

// The size of the block, filled with kGuardFill, that PlaceGuardedPlane needs.
inline uint32_t GuardedBlockSize(int32_t width, int32_t height, int32_t bitCount, int32_t extraPadding = 0) {
  return static_cast<uint32_t>(GuardedPitch(width, bitCount, extraPadding) * height) + 2 * kGuardBytes;
}

// A plane over the block in slot, its pixels set to filler.
inline Plane &PlaceGuardedPlane(int32_t slot, uint32_t block, int32_t width, int32_t height, int32_t bitCount,
                                uint8_t filler, int32_t extraPadding = 0) {
  auto plane = std::make_unique<Plane>();
  plane->width = width;
  plane->height = height;
  plane->bitCount = bitCount;
  plane->pitch = GuardedPitch(width, bitCount, extraPadding);
  plane->clip = {0, 0, width, height};
  plane->bits = block + kGuardBytes;  // not a block start: freeing the plane leaves it alone
  for (int32_t y = 0; y < height; ++y) std::memset(plane->Row(y), filler, static_cast<size_t>(width) * bitCount / 8);
  PlacePlane(slot, std::move(plane));
  return *FindPlane(slot);
}

// Every guard byte outside the plane's pixels kept its filler.
inline void ExpectGuardIntact(const Plane &plane) {
  const uint8_t *start = ArenaBase + plane.bits - kGuardBytes;
  const size_t size = static_cast<size_t>(plane.pitch) * plane.height + 2 * kGuardBytes;
  const size_t used = static_cast<size_t>(plane.width) * plane.BytesPerPixel();
  for (size_t i = 0; i < size; ++i) {
    const bool pixel = i >= kGuardBytes && i < size - kGuardBytes && (i - kGuardBytes) % plane.pitch < used;
    if (!pixel) {
      ASSERT_EQ(start[i], kGuardFill) << "guard byte " << i;
    }
  }
}
