// The kernel loops: for each geometry, one table of function pointers per
// (mode, format pair), index mode * 16 + pair with pair = (source bytes - 1)
// * 4 + destination bytes - 1, and a masked table for modes 5 to 8. A null
// entry means the mode has no kernel for the pair.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "graphics/pixel_ops.h"

// Copies without rotation: each destination column and row has its source
// column and row in a table.
struct CopyJob {
  uint8_t *destination;     // the first pixel of the top destination row
  int64_t destinationStep;  // bytes from a row to the row below
  const Plane *source;
  const Plane *mask;
  const int32_t *columns;  // source x of each destination column
  const int32_t *rows;     // source y of each destination row
  int32_t width;
  int32_t height;
  const KernelState *state;
};

// Rotated copies: a 16.16 source position stepped per destination pixel.
struct BlitJob {
  uint8_t *destination;
  int64_t destinationStep;
  const Plane *source;
  const Plane *mask;
  int32_t width;
  int32_t height;
  __int128 u, v;             // the source position of the first pixel (any value, for any rectangle)
  int64_t columnU, columnV;  // added per step right
  int64_t rowU, rowV;        // added per step down
  PlaneRect area;            // the readable source area
  const KernelState *state;
};

// Unscaled copies that a direct loop serves, pointers at the first pixels.
struct DirectCopyJob {
  uint8_t *destination;
  int64_t destinationStep;
  const uint8_t *source;
  int64_t sourceStep;
  int32_t width;
  int32_t height;
  const KernelState *state;
};

using CopyKernel = void (*)(const CopyJob &job);
using BlitKernel = void (*)(const BlitJob &job);

using CopyKernelTable = std::array<CopyKernel, kBlendModes * kFormatPairs>;
using MaskedCopyKernelTable = std::array<CopyKernel, kMaskedModes * kFormatPairs>;
using BlitKernelTable = std::array<BlitKernel, kBlendModes * kFormatPairs>;
using MaskedBlitKernelTable = std::array<BlitKernel, kMaskedModes * kFormatPairs>;

extern const CopyKernelTable CopyKernels;
extern const MaskedCopyKernelTable MaskedCopyKernels;
extern const BlitKernelTable BlitKernels;
extern const MaskedBlitKernelTable MaskedBlitKernels;
extern const BlitKernelTable FilterKernels;
extern const MaskedBlitKernelTable MaskedFilterKernels;

// Runs an unscaled, unmasked copy by a direct loop when one exists for the
// mode and pair; its results equal the general kernel's. False otherwise.
bool RunDirectCopy(const PreparedMode &mode, int sourceBytes, int destinationBytes, const DirectCopyJob &job);

// Whether the processor runs AVX2, which the widest loops use.
bool CpuHasAvx2();

// Mode 5 on one row of 32-bit source pixels, into 32-bit and 24-bit
// destination pixels, four at a time.
void AlphaRow32(uint8_t *d, const uint8_t *s, int32_t width, const KernelState &k);
void AlphaRow24(uint8_t *d, const uint8_t *s, int32_t width, const KernelState &k);

// The columns 0..count-1 for which lo <= u + i * step < hi, as [*first, *last);
// empty when *first >= *last.
void SpanInside(__int128 u, int64_t step, int64_t lo, int64_t hi, int32_t count, int32_t *first, int32_t *last);

// Builds a kernel table from Loop<Mode, S, D, Masked>::Run.
template <template <int, int, int, bool> class Loop, class Kernel, int FirstMode, bool Masked, int Mode, int S, int D>
constexpr Kernel KernelEntry() {
  if constexpr (KernelExists(Mode, S, D, Masked))
    return &Loop<Mode, S, D, Masked>::Run;
  else
    return nullptr;
}

template <template <int, int, int, bool> class Loop, class Kernel, int FirstMode, bool Masked, int... I>
constexpr auto MakeKernelTable(std::integer_sequence<int, I...>) {
  return std::array<Kernel, sizeof...(I)>{
      KernelEntry<Loop, Kernel, FirstMode, Masked, FirstMode + I / 16, I % 16 / 4 + 1, I % 4 + 1>()...};
}
