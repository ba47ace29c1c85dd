// The mixer: sound buffers with the semantics the sound channels rely on
// (a block of PCM that plays once or loops, play and write cursors, volume
// in hundredths of a decibel, pan, frequency, effects), mixed into the
// audio device's stereo float output on the device's thread.
//
// Buffers are made, changed and released on one thread (the UI thread);
// their PCM bytes may be written at any time by their owner (a stream thread
// refilling a ring while it plays). The device thread mixes under a lock
// that the other side takes only for the few instructions of each call, and
// it never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class EffectChain;

struct PcmFormat {
  uint16_t channels;  // 1 or 2
  uint16_t bits;      // 8 (unsigned) or 16 (signed)
  uint32_t rate;
  uint32_t BlockAlign() const { return channels * bits / 8u; }
  uint32_t BytesPerSecond() const { return rate * BlockAlign(); }
};

inline constexpr int32_t kSilentLevel = -10000;  // volume and pan in hundredths of a decibel
inline constexpr uint32_t kMinFrequency = 100, kMaxFrequency = 100000;

// Where a playing buffer was at one output frame, for the cursor of what is
// heard now.
struct MixMark {
  uint64_t outFrame;
  uint64_t position;  // 32.32 source frames
  uint64_t step;
};
inline constexpr int kMixMarks = 16;

struct MixBuffer {
  PcmFormat format;
  std::vector<uint8_t> bytes;
  uint32_t frames;
  bool followsFocus = false;  // silent while the application is in the background
  // The rest belongs to the mixer and changes under its lock.
  bool playing = false, looping = false;
  uint64_t position = 0;  // 32.32 source frames: the next frame to mix
  int32_t volume = 0, pan = 0;
  uint32_t frequency = 0;  // 0: the format's rate
  float gain[2] = {1, 1};  // as last mixed, ramped towards the setting
  std::unique_ptr<EffectChain> effects;
  uint64_t startFrame = 0, startPosition = 0;  // where the present run began
  uint64_t endFrame = 0;  // output frame up to which a sound that ran out is still heard
  MixMark marks[kMixMarks] = {};
  int markCount = 0, markNext = 0;
  ~MixBuffer();
};

// Opens the audio device and mixes into it; false when there is no sound.
bool OpenMixer();
void CloseMixer();
// The output rate; until OpenMixer or SetMixerRate, 48000.
int32_t MixerRate();
// Without a device (tests drive MixFrames themselves): every frame mixed
// counts as heard.
void SetMixerRate(int32_t rate);
// The device's pull: interleaved stereo frames.
void MixFrames(float *stereo, int32_t frames);

// A stopped buffer of `bytes` bytes (whole frames) filled with silence.
// Released buffers leave the mix first.
std::unique_ptr<MixBuffer> MakeMixBuffer(PcmFormat format, uint32_t bytes);

// Play from the present position, once or looping; playing again only
// changes looping.
void PlayBuffer(MixBuffer *buffer, bool looping);
// Stops where the listener is now, which is where playing resumes.
void StopBuffer(MixBuffer *buffer);
// Audible now: playing, or ended but not yet heard to the end.
bool BufferPlaying(MixBuffer *buffer);
// In bytes: the play cursor (what is heard now) and the write cursor (what
// was mixed; bytes past it are safe to change).
void BufferCursors(MixBuffer *buffer, uint32_t *play, uint32_t *write);
void SetBufferCursor(MixBuffer *buffer, uint32_t play);

void SetBufferVolume(MixBuffer *buffer, int32_t level);
void SetBufferPan(MixBuffer *buffer, int32_t level);
void SetBufferFrequency(MixBuffer *buffer, uint32_t hertz);  // 0: the format's rate
uint32_t BufferFrequency(const MixBuffer *buffer);
// Replaces the effects (null: none); the old chain is released here.
void SetBufferEffects(MixBuffer *buffer, std::unique_ptr<EffectChain> effects);

// Sound made as it plays (MIDI, CD audio, a movie's sound): the mixer asks
// `fill` on its own thread for frames of interleaved stereo at the output
// rate, a sub-block at a time; fill must neither block for long nor
// allocate. Its volume is ramped as a buffer's is.
struct MixSource {
  void (*fill)(void *user, float *stereo, int32_t frames);
  void *user;
  // The mixer's.
  int32_t volume = 0;
  float gain = 1;
  uint64_t at = 0;  // during fill: the output frame of its first frame
};
// False when the mixer has as many sources as it takes (8).
bool AttachMixSource(MixSource *source);
// Once it returns, fill is not running and will not run again.
void DetachMixSource(MixSource *source);
void SetSourceVolume(MixSource *source, int32_t level);

// Whether anything pulls the mix: the device after OpenMixer, or a test
// after SetMixerRate. Any thread.
bool MixerPulled();
// Output frames since the mixer opened: heard by now, and mixed (the next
// frame a fill starts at). Any thread.
uint64_t MixerHeardFrames();
uint64_t MixerMixedFrames();

// Whether the application is in the foreground (buffers that follow the
// focus are silent while it is not).
void SetMixerForeground(bool foreground);

// The output as a whole (the primary buffer's volume and pan).
void SetMasterVolume(int32_t level);
void SetMasterPan(int32_t level);
int32_t MasterVolume();
int32_t MasterPan();
