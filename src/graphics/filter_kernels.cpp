// The kernels of gblita: rotated and scaled copies with bilinear sampling
// and soft edges. Its masked modes other than tinted alpha sample as gblit
// does.
#include <type_traits>

#include "graphics/rotated_loops.h"

namespace {

template <int Mode, int S, int D, bool Masked>
struct FilterTableLoop : std::conditional_t<Masked && Mode != kModeTintedAlpha, NearestLoop<Mode, S, D, Masked>,
                                            FilterLoop<Mode, S, D, Masked>> {};

}  // namespace

const BlitKernelTable FilterKernels = MakeKernelTable<FilterTableLoop, BlitKernel, 0, false>(
    std::make_integer_sequence<int, kBlendModes * kFormatPairs>());
const MaskedBlitKernelTable MaskedFilterKernels = MakeKernelTable<FilterTableLoop, BlitKernel, kModeAlpha, true>(
    std::make_integer_sequence<int, kMaskedModes * kFormatPairs>());
