// Band-limited interpolation of a sound at fractional positions: the mixer
// plays any source rate at the device rate through it. A Kaiser-windowed
// sinc of kResampleTaps taps at kResamplePhases sub-sample phases; when the
// source is read faster than the device plays (a step above 1) the cutoff
// falls with the step so that nothing folds back below the device's Nyquist.
#pragma once

#include <cstdint>

inline constexpr int kResampleTaps = 32;
inline constexpr int kResampleBefore = kResampleTaps / 2 - 1;  // source frames needed before a position
inline constexpr int kResamplePhaseBits = 10;
inline constexpr int kResamplePhases = 1 << kResamplePhaseBits;

// Positions and steps in source frames as 32.32 fixed point.
inline constexpr int kPositionBits = 32;

// Builds the kernels; once, before the first Resample.
void BuildResampleKernels();

// One channel: writes out[k] for k < count, the source `in` (planar floats,
// in[0] is the source frame floor(position) - kResampleBefore) sampled at
// fraction + k * step. `in` must hold the frames that reach:
// ResampleSpan(fraction, step, count).
void Resample(const float *in, uint64_t fraction, uint64_t step, float *out, int32_t count);
// The same for two channels read with the same positions.
void ResampleStereo(const float *left, const float *right, uint64_t fraction, uint64_t step, float *outLeft,
                    float *outRight, int32_t count);

// Source frames a call reads, from in[0].
inline int64_t ResampleSpan(uint64_t fraction, uint64_t step, int32_t count) {
  uint64_t last = fraction + step * static_cast<uint64_t>(count > 0 ? count - 1 : 0);
  return static_cast<int64_t>(last >> kPositionBits) + kResampleTaps;
}
