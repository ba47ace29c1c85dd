// Raw pixel values of a plane for tests: the bytes of one pixel as a
// little-endian number (an index, an X1R5G5B5 word, or blue, green, red
// and alpha bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/plane.h"

inline uint32_t Get(const Plane &plane, int32_t x, int32_t y) {
  uint32_t raw = 0;
  std::memcpy(&raw, plane.PixelAddress(x, y), static_cast<size_t>(plane.BytesPerPixel()));
  return raw;
}

inline void Put(const Plane &plane, int32_t x, int32_t y, uint32_t raw) {
  std::memcpy(plane.PixelAddress(x, y), &raw, static_cast<size_t>(plane.BytesPerPixel()));
}

// Every pixel, rows top to bottom.
inline std::vector<uint32_t> Pixels(const Plane &plane) {
  std::vector<uint32_t> all;
  for (int32_t y = 0; y < plane.height; ++y)
    for (int32_t x = 0; x < plane.width; ++x) all.push_back(Get(plane, x, y));
  return all;
}
