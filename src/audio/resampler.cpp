// The windowed-sinc kernels and the loops that apply them. The loops exist
// twice, for AVX2 with FMA and for the baseline, chosen once by the CPU.
#include "audio/resampler.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Cutoffs in source frames' Nyquist units: the first kernel serves steps up
// to 1, the others steps up to their bound, the last every larger step.
struct KernelBand {
  // The largest step, in source frames per device frame, that this band serves; KernelFor takes
  // the first band whose maxStep is not below the step.
  double maxStep;
  // The passband edge as a fraction of the source's Nyquist frequency.
  double cutoff;
};
constexpr double kPassCutoff = 0.90;
constexpr double kKaiserBeta = 7.0;  // about 70 dB down in the stop band
// The bounds must rise from entry to entry; the last one's huge bound stops KernelFor's search
// inside the array.
constexpr std::array<KernelBand, 6> kBands = {{
    {1.0, kPassCutoff},
    {1.25, kPassCutoff / 1.25},
    {1.6, kPassCutoff / 1.6},
    {2.0, kPassCutoff / 2.0},
    {2.5, kPassCutoff / 2.5},
    {1e300, kPassCutoff / 3.2},
}};

using Taps = std::array<float, kResampleTaps>;
// One table per band, a row of kResampleTaps floats per phase; empty until BuildResampleKernels
// fills them.
std::vector<Taps> g_kernels[kBands.size()];  // kResamplePhases rows each

// The power series of the modified Bessel function of order zero: each term is the one before
// times (x/2k)^2, which gives ((x/2)^k / k!)^2, summed over 39 terms.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; k++) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

void BuildKernel(double cutoff, std::vector<Taps> *kernel) {
  // The window's half width, 16 frames: x = d / 16, and the window is zero from |x| >= 1 on.
  constexpr double kHalf = kResampleTaps / 2.0;
  kernel->resize(kResamplePhases);
  for (int phase = 0; phase < kResamplePhases; phase++) {
    // The phase's offset past the integer position, for example phase 512 gives 0.5.
    double fraction = static_cast<double>(phase) / kResamplePhases;
    Taps &taps = (*kernel)[phase];
    double sum = 0;
    for (int t = 0; t < kResampleTaps; t++) {
      // Distance from the interpolated position to source frame t.
      double d = fraction + kResampleBefore - t;
      // At phase 0, tap 15 gets d = 0 and tap 31 gets d = -16, so the last tap of that phase
      // always comes out zero.
      double x = d / kHalf;
      // The test keeps sqrt away from a negative argument outside the window.
      double window = std::abs(x) >= 1 ? 0 : BesselI0(kKaiserBeta * std::sqrt(1 - x * x)) / BesselI0(kKaiserBeta);
      double arg = M_PI * cutoff * d;
      // Only d = 0 (phase 0, tap 15) would divide zero by zero; sinc is 1 there.
      double sinc = d == 0 ? 1 : std::sin(arg) / arg;
      taps[t] = static_cast<float>(window * sinc);
      sum += taps[t];
    }
    // Unity gain at every phase, so a constant stays constant.
    for (float &tap : taps) tap = static_cast<float>(tap / sum);
  }
}

// A 32.32 step of 0x1'8000'0000 is 1.5: it passes the bounds 1.0 and 1.25, stops at 1.6 and gets
// band 2 with cutoff 0.5625; exactly 1.0 stays in band 0 because the test is strict.
const Taps *KernelFor(uint64_t step) {
  double s = static_cast<double>(step) / static_cast<double>(uint64_t{1} << kPositionBits);
  size_t band = 0;
  while (s > kBands[band].maxStep) band++;
  return g_kernels[band].data();
}

// 22 bits, so the fraction's top 10 bits choose the phase: a fraction of 0x8000'0000 gives phase
// 512.
constexpr int kPhaseShift = kPositionBits - kResamplePhaseBits;

// Eight partial sums, added in one order at the end, vectorise without
// reassociation.
[[gnu::always_inline]] inline void Dot2(const float *left, const float *right, const Taps &taps, float *l, float *r) {
  float sl[8] = {}, sr[8] = {};
  // kResampleTaps must be a multiple of 8; 32 taps make four passes over the eight partial sums.
  for (int t = 0; t < kResampleTaps; t += 8)
    for (int j = 0; j < 8; j++) {
      sl[j] += left[t + j] * taps[t + j];
      sr[j] += right[t + j] * taps[t + j];
    }
  *l = ((sl[0] + sl[4]) + (sl[1] + sl[5])) + ((sl[2] + sl[6]) + (sl[3] + sl[7]));
  *r = ((sr[0] + sr[4]) + (sr[1] + sr[5])) + ((sr[2] + sr[6]) + (sr[3] + sr[7]));
}

[[gnu::always_inline]] inline float Dot1(const float *in, const Taps &taps) {
  float s[8] = {};
  for (int t = 0; t < kResampleTaps; t += 8)
    for (int j = 0; j < 8; j++) s[j] += in[t + j] * taps[t + j];
  return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

// The integer part of position indexes `in`, so each output reads in[at] to in[at + 31]; the mask
// on the phase drops that integer part.
[[gnu::always_inline]] inline void MonoLoop(const float *in, uint64_t position, uint64_t step, float *out,
                                            int32_t count) {
  const Taps *kernel = KernelFor(step);
  for (int32_t k = 0; k < count; k++, position += step) {
    const Taps &taps = kernel[(position >> kPhaseShift) & (kResamplePhases - 1)];
    out[k] = Dot1(in + (position >> kPositionBits), taps);
  }
}

[[gnu::always_inline]] inline void StereoLoop(const float *left, const float *right, uint64_t position,
                                              uint64_t step, float *outLeft, float *outRight, int32_t count) {
  const Taps *kernel = KernelFor(step);
  for (int32_t k = 0; k < count; k++, position += step) {
    const Taps &taps = kernel[(position >> kPhaseShift) & (kResamplePhases - 1)];
    size_t at = position >> kPositionBits;
    Dot2(left + at, right + at, taps, &outLeft[k], &outRight[k]);
  }
}

// Lets the functions below use AVX2 and FMA in a file built for the baseline; they are called only
// when Wide() reports both.
#define WIDE __attribute__((target("avx2,fma")))

WIDE inline __m256 Taps8(const Taps &taps, int t) { return _mm256_loadu_ps(taps.data() + t); }

// Four 8-lane loads cover the 32 taps with two accumulators, then the lanes fold down to one sum;
// the summing order and the fused multiply-adds differ from Dot1's, so the two paths may differ in
// the lowest bits.
WIDE void MonoWide(const float *in, uint64_t position, uint64_t step, float *out, int32_t count) {
  const Taps *kernel = KernelFor(step);
  for (int32_t k = 0; k < count; k++, position += step) {
    const Taps &taps = kernel[(position >> kPhaseShift) & (kResamplePhases - 1)];
    const float *p = in + (position >> kPositionBits);
    __m256 a = _mm256_mul_ps(_mm256_loadu_ps(p), Taps8(taps, 0));
    __m256 b = _mm256_mul_ps(_mm256_loadu_ps(p + 8), Taps8(taps, 8));
    a = _mm256_fmadd_ps(_mm256_loadu_ps(p + 16), Taps8(taps, 16), a);
    b = _mm256_fmadd_ps(_mm256_loadu_ps(p + 24), Taps8(taps, 24), b);
    a = _mm256_add_ps(a, b);
    // The high half is added to the low one, and two horizontal adds leave the whole sum in lane
    // 0.
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    h = _mm_hadd_ps(h, h);
    out[k] = _mm_cvtss_f32(_mm_hadd_ps(h, h));
  }
}
// The same loop compiled without the target attribute, for CPUs without AVX2 or FMA.
void MonoPlain(const float *in, uint64_t position, uint64_t step, float *out, int32_t count) {
  MonoLoop(in, position, step, out, count);
}
// Both channels share each row of taps; one pass of loads serves left and right.
WIDE void StereoWide(const float *left, const float *right, uint64_t position, uint64_t step, float *outLeft,
                     float *outRight, int32_t count) {
  const Taps *kernel = KernelFor(step);
  for (int32_t k = 0; k < count; k++, position += step) {
    const Taps &taps = kernel[(position >> kPhaseShift) & (kResamplePhases - 1)];
    const size_t at = position >> kPositionBits;
    const float *l = left + at, *r = right + at;
    __m256 t = Taps8(taps, 0);
    __m256 sl = _mm256_mul_ps(_mm256_loadu_ps(l), t), sr = _mm256_mul_ps(_mm256_loadu_ps(r), t);
    for (int i = 8; i < kResampleTaps; i += 8) {
      t = Taps8(taps, i);
      sl = _mm256_fmadd_ps(_mm256_loadu_ps(l + i), t, sl);
      sr = _mm256_fmadd_ps(_mm256_loadu_ps(r + i), t, sr);
    }
    // Both sums at once: lanes l01 l23 r01 r23 | l45 l67 r45 r67.
    __m256 pairs = _mm256_hadd_ps(sl, sr);
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
    h = _mm_hadd_ps(h, h);  // l r l r
    outLeft[k] = _mm_cvtss_f32(h);
    // Shuffle control 1 moves lane 1, the right sum, into lane 0.
    outRight[k] = _mm_cvtss_f32(_mm_shuffle_ps(h, h, 1));
  }
}
void StereoPlain(const float *left, const float *right, uint64_t position, uint64_t step, float *outLeft,
                 float *outRight, int32_t count) {
  StereoLoop(left, right, position, step, outLeft, outRight, count);
}

// A function-local static, so the CPU is asked once, on the first call.
bool Wide() {
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return wide;
}

}  // namespace

// Later calls return at once, because only this loop fills band 0's table.
void BuildResampleKernels() {
  if (!g_kernels[0].empty()) return;
  for (size_t band = 0; band < kBands.size(); band++) BuildKernel(kBands[band].cutoff, &g_kernels[band]);
}

// The path is chosen on each call from the flag that Wide() cached.
void Resample(const float *in, uint64_t fraction, uint64_t step, float *out, int32_t count) {
  (Wide() ? MonoWide : MonoPlain)(in, fraction, step, out, count);
}

// Both channels are read at the same positions, so they stay in step.
void ResampleStereo(const float *left, const float *right, uint64_t fraction, uint64_t step, float *outLeft,
                    float *outRight, int32_t count) {
  (Wide() ? StereoWide : StereoPlain)(left, right, fraction, step, outLeft, outRight, count);
}
