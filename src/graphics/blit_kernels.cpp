// The kernels of gblit: rotated and scaled copies with nearest sampling.
#include "graphics/rotated_loops.h"

namespace {

// C++ division truncates toward zero, so a negative numerator is rounded down by hand. For
// example, -7 / 2 gives -((7 + 1) / 2) = -4.
__int128 FloorDivide(__int128 a, __int128 b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

__int128 CeilDivide(__int128 a, __int128 b) { return -FloorDivide(-a, b); }

int32_t ClampCount(__int128 i, int32_t count) { return static_cast<int32_t>(std::clamp<__int128>(i, 0, count)); }

}  // namespace

// Gives [first, last), the indices i in [0, count) for which u + i * step lies in [lo, hi).
// Example: u = 10, step = 3, lo = 0, hi = 20, count = 10 gives 0 and 4, which covers 10, 13, 16
// and 19. The 128-bit arithmetic keeps the differences from wrapping.
void SpanInside(__int128 u, int64_t step, int64_t lo, int64_t hi, int32_t count, int32_t *first, int32_t *last) {
  if (step == 0) {
    const bool inside = lo <= u && u < hi;
    *first = 0;
    *last = inside ? count : 0;
  } else if (step > 0) {
    *first = ClampCount(CeilDivide(lo - u, step), count);
    *last = ClampCount(CeilDivide(hi - u, step), count);
  } else {
    const __int128 down = -static_cast<__int128>(step);
    *first = ClampCount(FloorDivide(u - hi, down) + 1, count);
    *last = ClampCount(FloorDivide(u - lo, down) + 1, count);
  }
}

// One kernel is built per mode and format pair. The masked table starts at kModeAlpha and covers
// only the masked modes.
const BlitKernelTable BlitKernels =
    MakeKernelTable<NearestLoop, BlitKernel, 0, false>(std::make_integer_sequence<int, kBlendModes * kFormatPairs>());
const MaskedBlitKernelTable MaskedBlitKernels = MakeKernelTable<NearestLoop, BlitKernel, kModeAlpha, true>(
    std::make_integer_sequence<int, kMaskedModes * kFormatPairs>());
