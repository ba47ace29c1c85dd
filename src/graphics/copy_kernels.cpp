// The kernels of copies without rotation (straight, scaled, mirrored): the
// source pixel of every destination pixel comes from the column and row
// tables, so one loop serves every scale and both mirrorings.
#include <vector>

#include "graphics/kernel_tables.h"
#include "graphics/parallel_rows.h"

namespace {

template <int Mode, int S, int D, bool Masked>
struct CopyLoop {
  static void Run(const CopyJob &job) {
    const KernelState &k = *job.state;
    ForEachRow(job.height, job.width, [&](int32_t row) {
      uint8_t *d = job.destination + row * job.destinationStep;
      const uint8_t *source = job.source->Row(job.rows[row]);
      [[maybe_unused]] const uint8_t *mask = Masked ? job.mask->Row(job.rows[row]) : nullptr;
      if constexpr (Mode == kModeAlpha && S == 4 && (D == 4 || D == 3) && !Masked) {
        // Compositing 32-bit pixels: gather the row's source pixels, then composite them four at a time.
        thread_local std::vector<uint32_t> gathered;
        gathered.resize(static_cast<size_t>(job.width));
        for (int32_t i = 0; i < job.width; ++i) gathered[i] = PixelFormat<4>::Raw(source + 4 * job.columns[i]);
        (D == 4 ? AlphaRow32 : AlphaRow24)(d, reinterpret_cast<const uint8_t *>(gathered.data()), job.width, k);
        return;
      }
      for (int32_t i = 0; i < job.width; ++i, d += D) {
        const int32_t x = job.columns[i];
        const NearestTexel<S> texel{source + static_cast<intptr_t>(x) * S, &k};
        if constexpr (Masked)
          ModeOp<Mode>::template Apply<S, D>(d, MaskedTexel<NearestTexel<S>>{texel, mask[x]}, k);
        else
          ModeOp<Mode>::template Apply<S, D>(d, texel, k);
      }
    });
  }
};

}  // namespace

const CopyKernelTable CopyKernels =
    MakeKernelTable<CopyLoop, CopyKernel, 0, false>(std::make_integer_sequence<int, kBlendModes * kFormatPairs>());
const MaskedCopyKernelTable MaskedCopyKernels = MakeKernelTable<CopyLoop, CopyKernel, kModeAlpha, true>(
    std::make_integer_sequence<int, kMaskedModes * kFormatPairs>());
