// The eight standard effects a sound channel can run on its sound: their
// parameter blocks as scripts give them, the check of a block's ranges, and
// the chain that runs a channel's enabled effects over its stereo frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Bit order = order applied.
enum EffectKind : int { kChorus, kCompressor, kDistortion, kEcho, kFlanger, kGargle, kParamEq, kReverb };
inline constexpr int kEffectKinds = 8;
// Bytes of each kind's parameter block: 4-byte fields, floats, and ints for
// chorus and flanger waveform and phase, echo pan delay and both gargle fields.
inline constexpr uint32_t kEffectBlockBytes[kEffectKinds] = {28, 24, 20, 20, 28, 8, 12, 16};
struct EffectBlocks {
  uint8_t bytes[kEffectKinds][28];  // as the script gave them
};

// Whether every field of a block lies in its effect's standard range (NaN
// never does). False for a kind outside 0..7.
bool EffectParametersValid(int kind, const uint8_t *block);

class SoundEffect;  // one effect's DSP and state

// One channel's chain of enabled effects. Made on a non-audio thread, which
// allocates every delay line; Process never allocates, locks or makes
// system calls, so it runs on the audio callback thread.
class EffectChain {
 public:
  // bits: the enabled effects (bits past 0x80 are ignored; none gives a chain
  // that changes nothing). An effect whose block is out of range runs with
  // its default parameters. Rates are held to 8000..192000 Hz.
  static std::unique_ptr<EffectChain> Make(uint32_t bits, const EffectBlocks &blocks, int32_t sampleRate);
  ~EffectChain();
  // In place: interleaved stereo float frames (left, right), nominally -1..1.
  // Consecutive calls continue one signal.
  void Process(float *stereo, int32_t frames);

 private:
  EffectChain() = default;
  std::vector<std::unique_ptr<SoundEffect>> effects_;
};
