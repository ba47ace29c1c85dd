// Row-parallel loops: the rows 0..count-1 split statically into contiguous
// blocks, one per worker, when MultiThreading is on; a row is never shared.
#pragma once

#include <cstdint>

#include "vm/host_config.h"

template <class RowFunction>
void ForEachRow(int32_t count, RowFunction row) {
#pragma omp parallel for schedule(static) if (Config.multiThreading != 0 && count > 1)
  for (int32_t y = 0; y < count; ++y) row(y);
}
