// What the image filters and the tone filters share: rectangle arguments,
// pixels taken apart into the channels they mix, and a stable view of a
// source rectangle that may lie in the destination plane itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/plane.h"
#include "vm/arena.h"

inline PlaneRect Bounds(const Plane &plane) { return {0, 0, plane.width, plane.height}; }

// A RECT argument: address 0 is the whole plane; false when the record
// cannot be read.
inline bool ReadRect(uint32_t address, const Plane &plane, PlaneRect *rect) {
  if (address == 0) {
    *rect = Bounds(plane);
    return true;
  }
  return ArenaLoad(address, rect);
}

template <int Bytes>
uint32_t RawPixel(const uint8_t *p) {
  uint32_t raw = 0;
  std::memcpy(&raw, p, Bytes);
  return raw;
}

// The channels a pair of depths mixes: the index of 8-bit pixels, the three
// 5-bit channels of 16-bit ones, blue, green and red when a 24-bit plane
// takes part, and all four bytes from 32 to 32 bits.
constexpr int MixedChannels(int sourceBytes, int destinationBytes) {
  return sourceBytes == 1 ? 1 : sourceBytes == 4 && destinationBytes == 4 ? 4 : 3;
}

template <int Bytes>
void LoadChannels(const uint8_t *p, int32_t c[4]) {
  if constexpr (Bytes == 2) {
    const int32_t v = p[0] | p[1] << 8;
    c[0] = v & 31;
    c[1] = (v >> 5) & 31;
    c[2] = (v >> 10) & 31;
  } else {
    for (int i = 0; i < Bytes; ++i) c[i] = p[i];
  }
}

// Bytes past count keep their value, so a 32-bit destination fed from 24
// bits keeps its alpha.
template <int Bytes>
void StoreChannels(uint8_t *p, const int32_t c[4], int count) {
  if constexpr (Bytes == 2) {
    const int32_t v = c[0] | c[1] << 5 | c[2] << 10;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  } else {
    for (int i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(c[i]);
  }
}

// The rows of a source rectangle (inside its plane). When the source is the
// destination the rectangle is copied first: no output may feed a later
// sample, and no worker may read rows another one writes.
struct SourceRows {
  const uint8_t *first = nullptr;  // the rectangle's top-left pixel
  int64_t step = 0;                // bytes from a row to the row below
  std::vector<uint8_t> copy;

  SourceRows(const Plane &source, const PlaneRect &rect, const Plane &destination) {
    const size_t offset = static_cast<size_t>(rect.left) * source.BytesPerPixel();
    if (&source != &destination) {
      first = source.Row(rect.top) + offset;
      step = -int64_t{source.pitch};
      return;
    }
    const size_t rowBytes = static_cast<size_t>(rect.right - rect.left) * source.BytesPerPixel();
    copy.resize(rowBytes * static_cast<size_t>(rect.bottom - rect.top));
    for (int32_t y = rect.top; y < rect.bottom; ++y)
      std::memcpy(copy.data() + (y - rect.top) * rowBytes, source.Row(y) + offset, rowBytes);
    first = copy.data();
    step = static_cast<int64_t>(rowBytes);
  }
  SourceRows(const SourceRows &) = delete;  // first may point into copy
  SourceRows &operator=(const SourceRows &) = delete;

  const uint8_t *Row(int64_t y) const { return first + y * step; }
};
