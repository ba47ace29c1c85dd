// The mix: each playing buffer's frames around its position are converted
// to floats, interpolated to the output rate, run through its effects and
// added with its gains, a sub-block at a time; the master gains come last.
#include "audio/mixer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/resampler.h"
#include "audio/sound_effects.h"
#include "platform/audio_device.h"

namespace {

// Output frames mixed per pass of MixLocked. g_voice and g_interleaved hold exactly this many
// frames, so MixVoice and every source fill are never asked for more than 256 frames at a time.
constexpr int32_t kSubBlock = 256;
// MixVoice limits each run so that the gathered span, including the resampler's taps, fits here.
// With a step of 8 source frames per output frame, a run is at most about (2048 - taps - 1) / 8
// frames. That is below 256, so the sub-block is mixed in several runs.
constexpr int32_t kScratchFrames = 2048;  // source frames of one sub-block
// PlayBuffer refuses new buffers without a word once this many are playing.
constexpr int kMaxPlaying = 256;
// One source frame in fixed point. Positions split into a whole frame (position >> kPositionBits)
// and a fraction (position & (kOne - 1)).
constexpr uint64_t kOne = uint64_t{1} << kPositionBits;

// Guards every global here and the mixer's fields of each buffer and source. The device thread
// holds it for all of MixFrames, so any call that takes it waits for a whole mix.
std::mutex g_lock;
MixBuffer *g_playing[kMaxPlaying];
int g_playingCount = 0;
constexpr int kMaxSources = 8;
MixSource *g_sources[kMaxSources];
int g_sourceCount = 0;
// Reset to 0 by OpenMixer. startFrame, endFrame, mark frames and a source's `at` all count in
// these frames.
uint64_t g_mixed = 0;  // output frames mixed
int32_t g_rate = 48000;
bool g_device = false;
// Atomic because MixerPulled reads it without taking g_lock.
std::atomic<bool> g_pulled{false};
int32_t g_masterVolume = 0, g_masterPan = 0;
// The master gains as last applied; MixLocked ramps from these to the present volume and pan.
float g_masterGain[2] = {1, 1};
bool g_foreground = true;

// Scratch of the device thread.
float g_sourceLeft[kScratchFrames], g_sourceRight[kScratchFrames];
// One voice's resampled left and right for the current run. Sources reuse it to split their
// interleaved output.
float g_voice[2][kSubBlock];
// Interleaved stereo for effect chains and for source fills.
float g_interleaved[2 * kSubBlock];

// With a device, the heard count is held to at most what was mixed. Without one, every mixed frame
// counts as heard, which is what tests rely on.
uint64_t Heard() { return g_device ? std::min(HeardAudioFrames(), g_mixed) : g_mixed; }

// Hundredths of a decibel to amplitude, 10^(level/2000). For example, -600 gives 10^-0.3, about
// 0.501. kSilentLevel or lower gives exactly 0.
float LevelGain(int32_t level) { return level <= kSilentLevel ? 0.0f : std::pow(10.0f, level / 2000.0f); }

// Gains of a volume and pan: the side away from the pan is attenuated.
void Gains(int32_t volume, int32_t pan, float gain[2]) {
  // Pan only ever lowers one side. With pan 600, left gets v times LevelGain(-600), about half,
  // and right gets v times LevelGain(0), which is v.
  float v = LevelGain(volume);
  gain[0] = v * LevelGain(std::min(0, -pan));
  gain[1] = v * LevelGain(std::min(0, pan));
}

// What a buffer's gains should be now.
void TargetGains(const MixBuffer &b, float gain[2]) {
  Gains(b.volume, b.pan, gain);
  // Buffers that follow the focus fade to silence rather than stopping, so their position keeps
  // moving in the background.
  if (b.followsFocus && !g_foreground) gain[0] = gain[1] = 0;
}

// Source frames advanced per output frame, in fixed point. A 22050 Hz buffer at a 44100 Hz output
// steps half of kOne. Frequency 0 means the format's rate.
uint64_t Step(const MixBuffer &b) {
  uint32_t hertz = b.frequency != 0 ? b.frequency : b.format.rate;
  return (uint64_t{hertz} << kPositionBits) / static_cast<uint64_t>(g_rate);
}

// The buffer's end as a fixed-point position, comparable with b.position.
uint64_t Length(const MixBuffer &b) { return uint64_t{b.frames} << kPositionBits; }

// PCM frames [first, first + count) of the buffer, inside it, as floats.
void Convert(const MixBuffer &b, int64_t first, int32_t count, float *left, float *right) {
  // Callers pass only frames inside the buffer; Gather splits runs so this holds.
  const uint8_t *p = b.bytes.data() + first * b.format.BlockAlign();
  // 16-bit samples are signed; 8-bit samples are unsigned around 128. Mono fills only `left`, and
  // the mono resampler reads only that.
  if (b.format.bits == 16) {
    const int16_t *s = reinterpret_cast<const int16_t *>(p);
    if (b.format.channels == 2) {
      for (int32_t i = 0; i < count; i++) {
        left[i] = s[2 * i] * (1.0f / 32768);
        right[i] = s[2 * i + 1] * (1.0f / 32768);
      }
    } else {
      for (int32_t i = 0; i < count; i++) left[i] = s[i] * (1.0f / 32768);
    }
  } else if (b.format.channels == 2) {
    for (int32_t i = 0; i < count; i++) {
      left[i] = (p[2 * i] - 128) * (1.0f / 128);
      right[i] = (p[2 * i + 1] - 128) * (1.0f / 128);
    }
  } else {
    for (int32_t i = 0; i < count; i++) left[i] = (p[i] - 128) * (1.0f / 128);
  }
}

// Source frames [first, first + count): a looping buffer wraps around, any
// other reads silence outside itself.
void Gather(const MixBuffer &b, int64_t first, int32_t count) {
  // Runs are split at the buffer's edges so each Convert call stays inside the bytes.
  const int64_t frames = b.frames;
  int32_t done = 0;
  while (done < count) {
    int64_t at = first + done;
    int32_t run;
    if (b.looping) {
      // C++ % keeps the sign of a negative start, so it is corrected. With 100 frames, -3 % 100 is
      // -3, which becomes 97.
      at %= frames;
      if (at < 0) at += frames;
      run = static_cast<int32_t>(std::min<int64_t>(count - done, frames - at));
    } else if (at < 0 || at >= frames) {
      // Silence runs up to frame 0 for a negative start, or to the end of the request past the
      // buffer's end.
      int64_t end = at < 0 ? 0 : INT64_MAX;
      run = static_cast<int32_t>(std::min<int64_t>(count - done, end - at));
      std::fill_n(g_sourceLeft + done, run, 0.0f);
      std::fill_n(g_sourceRight + done, run, 0.0f);
      done += run;
      continue;
    } else {
      run = static_cast<int32_t>(std::min<int64_t>(count - done, frames - at));
    }
    // The converted run lands at offset `done` in the scratch, directly after the previous run.
    Convert(b, at, run, g_sourceLeft + done, g_sourceRight + done);
    done += run;
  }
}

// One mark per MixVoice call, so one per voice per sub-block. The ring keeps the newest kMixMarks
// marks, and older ones are overwritten.
void Mark(MixBuffer &b, uint64_t outFrame, uint64_t step) {
  b.marks[b.markNext] = {outFrame, b.position, step};
  b.markNext = (b.markNext + 1) % kMixMarks;
  b.markCount = std::min(b.markCount + 1, kMixMarks);
}

// Swap-removal, so g_playing keeps no order. Absent buffers are ignored.
void Detach(MixBuffer *b) {
  for (int i = 0; i < g_playingCount; i++)
    if (g_playing[i] == b) {
      g_playing[i] = g_playing[--g_playingCount];
      return;
    }
}

// The buffer's position as heard at output frame `heard`, 32.32.
uint64_t HeardPosition(const MixBuffer &b, uint64_t heard) {
  // Until the first mark of this run is heard, the listener is still at the position where the run
  // began.
  if (b.markCount == 0 || heard < b.startFrame) return b.startPosition;
  const MixMark *mark = nullptr;
  // The walk stops at the newest mark at or before `heard`. If no mark qualifies, the oldest one
  // is left in `mark`.
  for (int i = 1; i <= b.markCount; i++) {  // newest first
    const MixMark &m = b.marks[(b.markNext - i + kMixMarks) % kMixMarks];
    mark = &m;
    if (m.outFrame <= heard) break;
  }
  // Before the oldest mark the buffer ran at that mark's step.
  __int128 position = static_cast<__int128>(mark->position) +
                      (static_cast<__int128>(heard) - static_cast<__int128>(mark->outFrame)) * mark->step;
  // For example, take a mark at output frame 1000 at source frame 10 with a step of half a frame.
  // At heard frame 1100 that gives frame 10 + 100 × 0.5 = 60, before wrapping or clamping.
  const __int128 length = Length(b);
  // A looping buffer wraps the extrapolated position. A one-shot buffer stays between its start
  // and its end.
  if (b.looping) {
    position %= length;
    if (position < 0) position += length;
  } else {
    position = std::clamp<__int128>(position, 0, length);
  }
  return static_cast<uint64_t>(position);
}

// Adds left and right into out with gains ramped from `from` to `to` over
// the frames, so that changes of volume and pan never click.
void AddRamped(const float *left, const float *right, const float from[2], const float to[2], float *out, int32_t n) {
  // The gain at frame i is from + (to - from)·(i + 1)/n. The last frame lands exactly on `to`,
  // where the next block starts.
  const float l = from[0], r = from[1];
  const float dl = (to[0] - l) / n, dr = (to[1] - r) / n;
  for (int32_t i = 0; i < n; i++) {
    const float step = static_cast<float>(i + 1);
    out[2 * i] += left[i] * (l + dl * step);
    out[2 * i + 1] += right[i] * (r + dr * step);
  }
}

// Mixes up to `count` frames of one buffer into out (interleaved, at
// output frame `outFrame`); false when the buffer ran out.
bool MixVoice(MixBuffer &b, float *out, int32_t count, uint64_t outFrame) {
  // Step and length are taken once per call; frequency changes apply from the next sub-block.
  const uint64_t step = Step(b);
  const uint64_t length = Length(b);
  // A buffer with no frames, or a rate too low to move, cannot advance. Returning false makes
  // MixLocked treat it as ended.
  if (step == 0 || length == 0) return false;
  // The mark is taken before the position moves, so it pairs this sub-block's first output frame
  // with the position mixed there.
  Mark(b, outFrame, step);
  float target[2];
  // The first run ramps from the last gains to these. After it b.gain equals the target, so later
  // runs of the same call are flat.
  TargetGains(b, target);
  int32_t done = 0;
  while (done < count) {
    // endFrame is the output frame where this buffer's silence begins. BufferPlaying keeps
    // reporting it until the listener gets there.
    if (!b.looping && b.position >= length) {
      b.endFrame = outFrame + done;
      return false;
    }
    // As many frames as the scratch holds and, once, up to the end.
    int32_t n = std::min<int32_t>(count - done, static_cast<int32_t>((kScratchFrames - kResampleTaps - 1) * kOne / step));
    // Ceiling division: output frames until the position passes the end. With 3.5 frames left and
    // a step of 1.0 it gives 4, and Gather fills the reads past the end with silence.
    if (!b.looping) n = static_cast<int32_t>(std::min<uint64_t>(n, (length - b.position + step - 1) / step));
    // The gather starts kResampleBefore frames early so the interpolation taps have history around
    // the first position.
    const int64_t first = static_cast<int64_t>(b.position >> kPositionBits) - kResampleBefore;
    const uint64_t fraction = b.position & (kOne - 1);
    // ResampleSpan gives how many source frames n outputs need from this fraction and step.
    Gather(b, first, static_cast<int32_t>(ResampleSpan(fraction, step, n)));
    const bool stereo = b.format.channels == 2;
    if (stereo)
      ResampleStereo(g_sourceLeft, g_sourceRight, fraction, step, g_voice[0], g_voice[1], n);
    else
      Resample(g_sourceLeft, fraction, step, g_voice[0], n);
    // Mono plays the same channel on both sides.
    const float *right = stereo ? g_voice[1] : g_voice[0];
    float *o = out + 2 * done;
    // Effects work in place on interleaved stereo and always leave two channels, so `right` moves
    // to g_voice[1] afterwards.
    if (b.effects) {
      for (int32_t i = 0; i < n; i++) {
        g_interleaved[2 * i] = g_voice[0][i];
        g_interleaved[2 * i + 1] = right[i];
      }
      b.effects->Process(g_interleaved, n);
      for (int32_t i = 0; i < n; i++) {
        g_voice[0][i] = g_interleaved[2 * i];
        g_voice[1][i] = g_interleaved[2 * i + 1];
      }
      right = g_voice[1];
    }
    AddRamped(g_voice[0], right, b.gain, target, o, n);
    b.gain[0] = target[0];
    b.gain[1] = target[1];
    // The position advances by exactly what was resampled. Looping keeps it below length, so the
    // whole-frame part never overflows the buffer.
    b.position += step * static_cast<uint64_t>(n);
    if (b.looping) b.position %= length;
    done += n;
  }
  return true;
}

void MixLocked(float *stereo, int32_t frames) {
  for (int32_t at = 0; at < frames; at += kSubBlock) {
    const int32_t n = std::min(kSubBlock, frames - at);
    // i does not advance after a removal, because the buffer swapped into slot i still has to be
    // mixed in this sub-block.
    for (int i = 0; i < g_playingCount;) {
      MixBuffer &b = *g_playing[i];
      if (MixVoice(b, stereo + 2 * at, n, g_mixed)) {
        i++;
        continue;
      }
      // Ran out: rewound, and audible until the listener hears its end.
      b.playing = false;
      // Rewound so that playing again starts from the top.
      b.position = 0;
      g_playing[i] = g_playing[--g_playingCount];
    }
    for (int i = 0; i < g_sourceCount; i++) {
      MixSource &source = *g_sources[i];
      // Each fill starts from zeros and adds only its own sound, and `at` tells it which output
      // frame it begins at.
      std::fill_n(g_interleaved, 2 * n, 0.0f);
      source.at = g_mixed;
      source.fill(source.user, g_interleaved, n);
      for (int32_t k = 0; k < n; k++) {
        g_voice[0][k] = g_interleaved[2 * k];
        g_voice[1][k] = g_interleaved[2 * k + 1];
      }
      // The ramp runs from the gain of the previous sub-block to the present volume, so
      // SetSourceVolume never clicks.
      const float from[2] = {source.gain, source.gain};
      source.gain = LevelGain(source.volume);
      const float to[2] = {source.gain, source.gain};
      AddRamped(g_voice[0], g_voice[1], from, to, stereo + 2 * at, n);
    }
    float target[2];
    // Master volume and pan ramp the same way. Clamping comes after the master gain, so the device
    // always gets samples in [-1, 1].
    Gains(g_masterVolume, g_masterPan, target);
    float gl = g_masterGain[0], gr = g_masterGain[1];
    const float dl = (target[0] - gl) / n, dr = (target[1] - gr) / n;
    float *o = stereo + 2 * at;
    for (int32_t i = 0; i < n; i++) {
      gl += dl;
      gr += dr;
      o[2 * i] = std::clamp(o[2 * i] * gl, -1.0f, 1.0f);
      o[2 * i + 1] = std::clamp(o[2 * i + 1] * gr, -1.0f, 1.0f);
    }
    g_masterGain[0] = target[0];
    g_masterGain[1] = target[1];
    // Counted per sub-block, so the next sub-block's marks and source `at` values name the right
    // output frame.
    g_mixed += static_cast<uint64_t>(n);
  }
}

}  // namespace

// Leaving the playing list under the lock means the device thread can no longer reach this buffer
// once the destructor goes on.
MixBuffer::~MixBuffer() {
  std::lock_guard lock(g_lock);
  Detach(this);
}

bool OpenMixer() {
  // The kernels are built before the device can start pulling MixFrames.
  BuildResampleKernels();
  {
    // The device counts its frames from 0, and may start mixing at once.
    std::lock_guard lock(g_lock);
    g_mixed = 0;
  }
  AudioOutput output;
  // MixFrames becomes the device's pull. A failure leaves g_device false, so Heard stays at the
  // mixed count.
  if (!OpenAudioDevice(MixFrames, &output)) return false;
  std::lock_guard lock(g_lock);
  g_rate = output.rate;
  g_device = true;
  g_pulled = true;
  return true;
}

void CloseMixer() {
  CloseAudioDevice();
  std::lock_guard lock(g_lock);
  g_device = false;
  g_pulled = false;
  // The master volume, pan and their ramp state go back to unity, so a later OpenMixer starts at
  // full level.
  g_masterVolume = g_masterPan = 0;
  g_masterGain[0] = g_masterGain[1] = 1;
}

int32_t MixerRate() { return g_rate; }

// Used without a device: MixerPulled turns true and Heard equals the mixed count.
void SetMixerRate(int32_t rate) {
  BuildResampleKernels();
  std::lock_guard lock(g_lock);
  g_rate = rate;
  g_pulled = true;
}

void MixFrames(float *stereo, int32_t frames) {
  // The output is zeroed first because voices and sources only add into it.
  std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
  std::lock_guard lock(g_lock);
  MixLocked(stereo, frames);
}

// Sizes round down to whole frames. With 16-bit stereo, 1001 bytes make 250 frames and 1000 bytes.
// A zero block alignment gives an empty buffer.
std::unique_ptr<MixBuffer> MakeMixBuffer(PcmFormat format, uint32_t bytes) {
  auto buffer = std::make_unique<MixBuffer>();
  buffer->format = format;
  const uint32_t align = format.BlockAlign();
  buffer->frames = align != 0 ? bytes / align : 0;
  // Silence is 128 for unsigned 8-bit samples and 0 for signed 16-bit samples.
  buffer->bytes.assign(static_cast<size_t>(buffer->frames) * align, format.bits == 8 ? 128 : 0);
  return buffer;
}

void PlayBuffer(MixBuffer *b, bool looping) {
  std::lock_guard lock(g_lock);
  b->looping = looping;
  // Looping changes even when the call is refused because the buffer is already playing or the
  // list is full.
  if (b->playing || g_playingCount == kMaxPlaying) return;
  b->playing = true;
  b->endFrame = 0;
  // A new run: HeardPosition reports startPosition until this run's first mark is heard.
  b->startFrame = g_mixed;
  b->startPosition = b->position;
  b->markCount = 0;
  // The gains start at their targets, so a fresh start does not ramp in from stale gains.
  TargetGains(*b, b->gain);
  g_playing[g_playingCount++] = b;
}

void StopBuffer(MixBuffer *b) {
  std::lock_guard lock(g_lock);
  if (b->playing) {
    // Stopping keeps what is heard, not what was mixed. Resuming replays the frames that were
    // mixed but never reached the listener.
    b->position = HeardPosition(*b, Heard());
    b->playing = false;
    Detach(b);
  }
  // A buffer that ran out stops counting as audible at once.
  b->endFrame = 0;
}

bool BufferPlaying(MixBuffer *b) {
  std::lock_guard lock(g_lock);
  return b->playing || Heard() < b->endFrame;
}

void BufferCursors(MixBuffer *b, uint32_t *play, uint32_t *write) {
  std::lock_guard lock(g_lock);
  const uint32_t align = b->format.BlockAlign();
  const uint64_t heard = Heard();
  // A one-shot buffer whose end is still being heard reports its length. That is a whole multiple
  // of its size, so the modulo turns it into 0. The write cursor is the mixed position.
  uint64_t played = b->position;
  if (b->playing)
    played = HeardPosition(*b, heard);
  else if (heard < b->endFrame)
    played = Length(*b);  // the end is being heard
  *play = static_cast<uint32_t>((played >> kPositionBits) * align % std::max<uint64_t>(b->bytes.size(), 1));
  *write = static_cast<uint32_t>((b->position >> kPositionBits) * align);
}

void SetBufferCursor(MixBuffer *b, uint32_t play) {
  std::lock_guard lock(g_lock);
  const uint32_t align = b->format.BlockAlign();
  // Bytes round down to whole frames and are clamped to the end. The marks are cleared so the
  // heard position restarts from the new cursor.
  b->position = uint64_t{std::min(play / align, b->frames)} << kPositionBits;
  b->startFrame = g_mixed;
  b->startPosition = b->position;
  b->markCount = 0;
}

void SetBufferVolume(MixBuffer *b, int32_t level) {
  std::lock_guard lock(g_lock);
  // Volume ranges from silence to 0, so no gain above 1. Pan ranges over silence on either side.
  b->volume = std::clamp(level, kSilentLevel, 0);
}

void SetBufferPan(MixBuffer *b, int32_t level) {
  std::lock_guard lock(g_lock);
  b->pan = std::clamp(level, kSilentLevel, -kSilentLevel);
}

void SetBufferFrequency(MixBuffer *b, uint32_t hertz) {
  std::lock_guard lock(g_lock);
  // 0 keeps its meaning of the format's rate, and any other value is clamped.
  b->frequency = hertz == 0 ? 0 : std::clamp(hertz, kMinFrequency, kMaxFrequency);
}

uint32_t BufferFrequency(const MixBuffer *b) { return b->frequency != 0 ? b->frequency : b->format.rate; }

void SetBufferEffects(MixBuffer *b, std::unique_ptr<EffectChain> effects) {
  {
    std::lock_guard lock(g_lock);
    // The swap happens under the lock. The old chain, now in `effects`, is destroyed when the
    // function returns, after unlocking, so the device thread never processes a chain that is
    // being destroyed.
    std::swap(b->effects, effects);
  }
}

bool AttachMixSource(MixSource *source) {
  std::lock_guard lock(g_lock);
  if (g_sourceCount == kMaxSources) return false;
  // The gain starts at the volume's level, so attaching does not ramp.
  source->gain = LevelGain(source->volume);
  g_sources[g_sourceCount++] = source;
  return true;
}

// The device thread calls fill only while it holds g_lock. Once removal happens under that lock,
// fill cannot be running or run again.
void DetachMixSource(MixSource *source) {
  std::lock_guard lock(g_lock);
  for (int i = 0; i < g_sourceCount; i++)
    if (g_sources[i] == source) {
      g_sources[i] = g_sources[--g_sourceCount];
      return;
    }
}

void SetSourceVolume(MixSource *source, int32_t level) {
  std::lock_guard lock(g_lock);
  source->volume = std::clamp(level, kSilentLevel, 0);
}

// This read needs no lock because g_pulled is atomic.
bool MixerPulled() { return g_pulled.load(); }

uint64_t MixerHeardFrames() {
  std::lock_guard lock(g_lock);
  return Heard();
}

uint64_t MixerMixedFrames() {
  std::lock_guard lock(g_lock);
  return g_mixed;
}

void SetMixerForeground(bool foreground) {
  std::lock_guard lock(g_lock);
  g_foreground = foreground;
}

void SetMasterVolume(int32_t level) {
  std::lock_guard lock(g_lock);
  g_masterVolume = std::clamp(level, kSilentLevel, 0);
}

void SetMasterPan(int32_t level) {
  std::lock_guard lock(g_lock);
  g_masterPan = std::clamp(level, kSilentLevel, -kSilentLevel);
}

int32_t MasterVolume() { return g_masterVolume; }
int32_t MasterPan() { return g_masterPan; }
