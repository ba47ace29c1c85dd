// Row-parallel loops: the rows 0..count-1 split statically into contiguous
// blocks, one per worker, when MultiThreading is on and the area is large
// enough; a row is never shared.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"

// Below this many pixels, starting a team of threads costs more than the
// threads save (a 32 x 32 sprite takes well under a microsecond).
inline constexpr int64_t kParallelPixels = 1 << 15;

template <class RowFunction>
void ForEachRow(int32_t count, int32_t width, RowFunction row) {
  if (!Screen.multiThreading || count < 2 || int64_t{count} * width < kParallelPixels) {
    for (int32_t y = 0; y < count; ++y) row(y);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int32_t y = 0; y < count; ++y) row(y);
}
