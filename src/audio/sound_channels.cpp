// The channel operations behind the sound service messages, on the UI
// thread: loading, play and stop, the nesting pause, volume, pan and
// frequency in the scripts' scales, positions, comments and effects.
#include "audio/sound_channels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/wav_file.h"
#include "files/exp_file.h"
#include "platform/error_box.h"
#include "platform/text.h"
#include "vm/arena.h"

namespace {

// Also the largest sound file that ReadSoundFile accepts.
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;  // the largest buffer the mixer makes
constexpr uint32_t kMaxRate = 200000;              // and the fastest sound
constexpr uint32_t kEffectsMinMilliseconds = 149;  // shorter static sounds take no effects

// Indexed by channel number; a channel counts as loaded while its buffer is set.
SoundChannel g_channels[kSoundChannels];
// Set by StartSound and cleared by EndSound; Load and the master volume and pan messages do
// nothing while it is false.
bool g_on = false;
// When false, each buffer made from now on follows the window's focus.
bool g_globalSound = true;
// Set by message 1187 and read only by non-streamed loads.
uint32_t g_margin = 0;  // milliseconds of silence after later static loads

SoundChannel *Loaded(uint32_t index) {
  if (index >= kSoundChannels || !g_channels[index].buffer) return nullptr;
  return &g_channels[index];
}

// Every channel for -1 (then 1, or with `all` the results ANDed), else the one.
template <typename Operation>
int32_t Each(uint32_t index, Operation operation, bool all = false) {
  // UINT32_MAX is the script's channel -1. Without `all` a sweep answers 1 even when some channels
  // were empty; with `all` it answers 1 only if every channel gave 1, for SetFrequency only if
  // every channel is loaded.
  if (index != UINT32_MAX) return index < kSoundChannels ? operation(g_channels[index]) : 0;
  int32_t result = 1;
  for (SoundChannel &channel : g_channels) result &= operation(channel);
  return all ? result : 1;
}

// Percent to hundredths of a decibel: 50 % is about -10 dB.
int32_t PercentToLevel(double fraction) {
  if (fraction <= 0.002) return kSilentLevel;
  return static_cast<int32_t>(3322 * std::log10(fraction));
}

// The inverse, truncated: -1000 gives 10^(-0.30102) of 100, a little over 50, so 50. Levels at or
// below kSilentLevel read as 0.
int32_t LevelToPercent(int32_t level) {
  if (level < kSilentLevel + 1) return 0;
  return static_cast<int32_t>(100 * std::pow(10.0, level / 3322.0));
}

// The far side's attenuation as a signed level: pan 50 makes PercentToLevel(0.5) = -1000, flipped
// to +1000 for the right, while pan -50 stays -1000. Pans outside ±100 are clamped first.
int32_t PanToLevel(int32_t pan) {
  pan = std::clamp(pan, -100, 100);
  const int32_t d = PercentToLevel(1 - std::abs(pan) / 100.0);
  return pan <= 0 ? d : -d;
}

int32_t LevelToPan(int32_t level) {
  // The inverse of PanToLevel, truncated toward zero, with the level's sign.
  const int32_t percent = static_cast<int32_t>((1 - std::pow(10.0, -std::abs(level) / 3322.0)) * 100);
  return level < 0 ? -percent : percent;
}

// An empty or oversized buffer and a rate above kMaxRate are refused with the same error box as a
// failed allocation.
bool CreateBuffer(SoundChannel &channel, uint64_t bytes) {
  if (bytes == 0 || bytes > kMaxBufferBytes || channel.format.rate > kMaxRate) {
    ErrorBox(1, "%s", Cp932("DirectSound::CreateSoundBuffer に失敗しました。"));
    return false;
  }
  try {
    channel.buffer = MakeMixBuffer(channel.format, static_cast<uint32_t>(bytes));
  } catch (const std::bad_alloc &) {
    ErrorBox(1, "%s", Cp932("DirectSound::CreateSoundBuffer に失敗しました。"));
    return false;
  }
  channel.buffer->followsFocus = !g_globalSound;
  return true;
}

// Resets every field to the unloaded state and drops the buffer, the decoder and the file image;
// the atomic fields use store.
void ClearRecord(SoundChannel &channel) {
  channel.name.clear();
  channel.loop = false;
  channel.pauseDepth = 0;
  channel.buffer.reset();
  channel.effectsAllowed = false;
  channel.streamed = false;
  channel.ringBytes = 0;
  channel.stopRequest.store(false);
  channel.ended.store(false);
  channel.streamLoop = false;
  channel.bytesWritten.store(0);
  channel.decoder.reset();
  channel.image = {};
  channel.format = {};
  channel.dataOffset = channel.dataSize = channel.readOffset = channel.startOffset = 0;
  channel.loopStart.store(0);
  channel.totalLength = 0;
  channel.effectBits = 0;
  channel.effectBlocks = {};
}

// The whole file in memory, its format and where its PCM is.
bool ReadSoundFile(SoundChannel &channel, uint32_t nameAddress) {
  std::string_view name;
  // The name is read from the script's memory.
  if (!ArenaString(nameAddress, &name)) return false;
  std::unique_ptr<ExpFile> file = OpenExpFile(name);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > kMaxBufferBytes) return false;
  try {
    channel.image.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc &) {
    return false;
  }
  uint32_t got = 0;
  if (!file->Read(channel.image.data(), static_cast<uint32_t>(size), &got) || got != size) return false;
  channel.name = name;
  // A file that begins with "OggS" goes to the Ogg decoder, any other to the WAV reader. The
  // decoder keeps a span into channel.image, so the image must stay unchanged while the decoder
  // lives.
  if (size >= 4 && std::memcmp(channel.image.data(), "OggS", 4) == 0) {
    auto decoder = std::make_unique<OggDecoder>();
    if (!decoder->Open(channel.image)) return false;
    channel.format = {static_cast<uint16_t>(decoder->channels()), 16, static_cast<uint32_t>(decoder->rate())};
    // The frames are counted as whole blocks, and the length is capped at UINT32_MAX.
    const uint64_t length = static_cast<uint64_t>(decoder->totalFrames()) * channel.format.BlockAlign();
    channel.totalLength = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
    // Two seconds of sound: 44100 Hz stereo 16-bit gives 176400 * 2 = 352800 bytes.
    channel.ringBytes = channel.format.BytesPerSecond() * 2;
    channel.decoder = std::move(decoder);
    return true;
  }
  WaveImage wave;
  if (!ReadWave(channel.image, &wave)) return false;
  channel.format = {wave.format.channels, wave.format.bitsPerSample, wave.format.rate};
  channel.dataOffset = wave.dataOffset;
  channel.dataSize = channel.totalLength = wave.dataSize;
  channel.ringBytes = channel.format.BytesPerSecond() * 2;
  return true;
}

// A streamed channel's buffer is stopped and silenced, and its stream thread stopped, before the
// record is cleared. Returns 0 when nothing was loaded.
int32_t FreeChannel(SoundChannel &channel) {
  if (!channel.buffer) return 0;
  if (channel.streamed) {
    StopBuffer(channel.buffer.get());
    SetBufferVolume(channel.buffer.get(), kSilentLevel);
    StopStreamThread(channel);
  }
  ClearRecord(channel);
  return 1;
}

int32_t Load(uint32_t index, uint32_t nameAddress, bool streamed) {
  if (!g_on || index >= kSoundChannels) return 0;
  SoundChannel &channel = g_channels[index];
  FreeChannel(channel);
  // Clears the record even when there was no buffer for FreeChannel to free; any failure below
  // clears it again, so the channel is left unloaded.
  ClearRecord(channel);
  if (!ReadSoundFile(channel, nameAddress)) {
    ClearRecord(channel);
    return 0;
  }
  if (streamed) {
    // A streamed channel gets a ring of ringBytes and always takes effects; its decoder and image
    // stay for the stream thread.
    if (!CreateBuffer(channel, channel.ringBytes)) {
      ClearRecord(channel);
      return 0;
    }
    channel.effectsAllowed = true;
    channel.streamed = true;
    return 1;
  }
  const uint32_t align = channel.format.BlockAlign();
  // Whole frames of silence: 44100 Hz stereo 16-bit with g_margin 500 gives 22050 frames * 4 =
  // 88200 bytes.
  const uint64_t margin = uint64_t{channel.format.rate} * g_margin / 1000 * align;
  const uint64_t size = uint64_t{channel.totalLength} + margin;
  if (!CreateBuffer(channel, size)) {
    ClearRecord(channel);
    return 0;
  }
  // The buffer must last over 149 ms: at 22050 Hz mono 16-bit (44100 bytes a second), 6615 bytes
  // is 150 ms and takes effects.
  channel.effectsAllowed = size * 1000 / channel.format.BytesPerSecond() > kEffectsMinMilliseconds;
  // The margin is already silence.
  ReadPcm(channel, channel.buffer->bytes.data(), channel.totalLength);
  // The decoder goes before the image it reads.
  channel.decoder.reset();
  channel.image = {};
  return 1;
}

void ApplyEffects(SoundChannel &channel) {
  // The chain is built at the mixer's rate from the blocks stored by SetEffect, on each Play, so
  // changes apply at the next play.
  if (!channel.effectsAllowed || channel.effectBits == 0) return;
  SetBufferEffects(channel.buffer.get(), EffectChain::Make(channel.effectBits, channel.effectBlocks, MixerRate()));
}

// A static buffer restarts at 0 with the script's loop flag. A streamed one first has its stream
// thread stopped, then loops always as a ring while streamLoop carries the script's flag; the ring
// is refilled before playback and the thread starts last, and if it cannot start, the buffer is
// stopped and 0 returned.
int32_t Play(uint32_t index, uint32_t loop) {
  SoundChannel *channel = Loaded(index);
  if (channel == nullptr) return 0;
  channel->pauseDepth = 0;
  channel->loop = loop != 0;
  MixBuffer *buffer = channel->buffer.get();
  if (!channel->streamed) {
    StopBuffer(buffer);
    SetBufferCursor(buffer, 0);
    ApplyEffects(*channel);
    PlayBuffer(buffer, channel->loop);
    return 1;
  }
  StopBuffer(buffer);
  StopStreamThread(*channel);
  SetBufferCursor(buffer, 0);
  ApplyEffects(*channel);
  channel->loop = true;
  channel->ended.store(false);
  channel->streamLoop = loop != 0;
  channel->bytesWritten.store(0);
  // A streamed WAV starts where snd_setpos put it, as an Ogg stream does.
  channel->readOffset = channel->startOffset;
  RefillHalf(*channel, 0);
  PlayBuffer(buffer, true);
  if (!StartStreamThread(*channel)) {
    StopBuffer(buffer);
    return 0;
  }
  return 1;
}

// Only a playing buffer is rewound; a paused channel keeps its cursor and its pause depth.
int32_t Stop(SoundChannel &channel) {
  if (!channel.buffer) return 0;
  if (BufferPlaying(channel.buffer.get())) {
    StopBuffer(channel.buffer.get());
    SetBufferCursor(channel.buffer.get(), 0);
  }
  return 1;
}

// Nesting: a playing channel goes to depth 1 and stops; a second Pause finds it stopped at depth 1
// and makes it 2, so two Replays are needed. A channel never paused and not playing stays at depth
// 0.
int32_t Pause(SoundChannel &channel) {
  if (!channel.buffer) return 0;
  if (channel.pauseDepth > 0) channel.pauseDepth++;
  if (BufferPlaying(channel.buffer.get())) {
    channel.pauseDepth = 1;
    StopBuffer(channel.buffer.get());
  }
  return 1;
}

// Depth 0 is not paused, so nothing restarts; the last level restarts the buffer with its loop
// flag.
int32_t Replay(SoundChannel &channel) {
  if (!channel.buffer) return 0;
  if (channel.pauseDepth == 0) return 1;
  if (--channel.pauseDepth == 0) PlayBuffer(channel.buffer.get(), channel.loop);
  return 1;
}

int32_t SetFrequency(SoundChannel &channel, uint32_t hertz) {
  if (!channel.buffer) return 0;
  SetBufferFrequency(channel.buffer.get(), hertz);
  return 1;
}

int32_t SetLoop(uint32_t index, uint32_t ms) {
  SoundChannel *channel = Loaded(index);
  if (channel == nullptr || !channel->streamed) return 0;
  const uint32_t align = channel->format.BlockAlign();
  // Rounded down to whole frames: 44100 Hz stereo 16-bit at 1500 ms gives 264600 bytes. An offset
  // at or past the end is ignored, yet the answer is still 1.
  const uint64_t offset = uint64_t{channel->format.rate} * align * ms / 1000 / align * align;
  if (offset < channel->totalLength) channel->loopStart.store(static_cast<uint32_t>(offset));
  return 1;
}

// 44100 Hz at 2000 ms gives 88200 frames. A static buffer just moves its cursor; a streamed
// channel is refused while it plays.
int32_t SetPosition(uint32_t index, uint32_t ms) {
  SoundChannel *channel = Loaded(index);
  if (channel == nullptr) return 0;
  const PcmFormat format = channel->format;
  const uint64_t frames = uint64_t{format.rate} * ms / 1000;
  if (!channel->streamed) {
    SetBufferCursor(channel->buffer.get(), static_cast<uint32_t>(std::min<uint64_t>(frames * format.BlockAlign(), UINT32_MAX)));
    return 1;
  }
  if (BufferPlaying(channel->buffer.get())) return 0;
  // The stream thread may still be polling; the decoder is ours alone now.
  StopStreamThread(*channel);
  const uint64_t offset = frames * format.BlockAlign();
  // A position at or past the end changes nothing.
  if (offset < channel->totalLength) {
    channel->startOffset = static_cast<uint32_t>(offset);
    if (channel->decoder)
      channel->decoder->SeekFrame(static_cast<int64_t>(frames));
    else
      channel->readOffset = channel->startOffset;
  }
  return 1;
}

// For a stream, bytesWritten counts bytes put into the ring since Play; the bytes queued between
// the play cursor and the write point are not yet heard. Ring 352800, written 400000, play 10000:
// queued is 47200 - 10000 = 37200 and the position is startOffset + 362800. With length 300000 and
// loopStart 100000 that folds to 162800, which at 176.4 bytes a millisecond is 922 ms. A channel
// that is not playing answers 0.
int32_t Position(uint32_t index) {
  SoundChannel *channel = Loaded(index);
  if (channel == nullptr || !BufferPlaying(channel->buffer.get())) return 0;
  uint32_t play, write;
  BufferCursors(channel->buffer.get(), &play, &write);
  int64_t position = play;
  if (channel->streamed) {
    const int64_t written = channel->bytesWritten.load();
    const int64_t ring = channel->ringBytes;
    int64_t queued = written % ring - play;
    if (queued <= 0) queued += ring;
    position = channel->startOffset + written - queued;
    const int64_t length = channel->totalLength, start = channel->loopStart.load();
    if (position >= length && length > start) position = start + (position - start) % (length - start);
  }
  const double bytesPerMs = channel->format.BlockAlign() * channel->format.rate / 1000.0;
  return static_cast<int32_t>(position / bytesPerMs);
}

int32_t Length(uint32_t index) {
  SoundChannel *channel = Loaded(index);
  if (channel == nullptr) return 0;
  const PcmFormat format = channel->format;
  if (channel->streamed && channel->decoder)
    return static_cast<int32_t>(uint64_t(channel->decoder->totalFrames()) * 1000 / format.rate);
  return static_cast<int32_t>(uint64_t{channel->totalLength / format.BlockAlign()} * 1000 / format.rate);
}

int32_t Text(uint32_t index, uint32_t bufferAddress) {
  SoundChannel *channel = Loaded(index);
  // Static channels drop their image after loading, so they answer 0 here.
  if (channel == nullptr || channel->image.empty() || bufferAddress == 0) return 0;
  uint8_t *out = ArenaSpan(bufferAddress, 256);
  if (out == nullptr) return 0;
  std::string text;
  const bool found = channel->decoder && channel->decoder->Comment(&text);
  // Up to 255 bytes and a NUL fit the 256 bytes checked; a streamed WAV writes an empty string and
  // answers 0.
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  return found ? 1 : 0;
}

template <int kKind>
int32_t SetEffect(uint32_t index, uint32_t block) {
  SoundChannel *channel = Loaded(index);
  if (channel == nullptr) return 0;
  const uint32_t bit = 1u << kKind;
  if (block == 0) {
    channel->effectBits &= ~bit;
    return 1;
  }
  const uint8_t *bytes = ArenaView(block, kEffectBlockBytes[kKind]);
  if (bytes == nullptr) return 0;
  std::memcpy(channel->effectBlocks.bytes[kKind], bytes, kEffectBlockBytes[kKind]);
  channel->effectBits |= bit;
  return 1;
}

struct SoundService {
  uint32_t message;
  int32_t (*run)(uint32_t wParam, uint32_t lParam);
};

// In message order from 1164; wParam is the channel (the milliseconds for 1187), lParam the value
// or address.
constexpr SoundService kSoundServices[] = {
    {1164, [](uint32_t ch, uint32_t name) { return Load(ch, name, false); }},
    {1165, [](uint32_t ch, uint32_t name) { return Load(ch, name, true); }},
    {1166, [](uint32_t ch, uint32_t) { return Each(ch, FreeChannel); }},
    {1167, Play},
    {1168, [](uint32_t ch, uint32_t) { return Each(ch, Stop); }},
    {1169, [](uint32_t ch, uint32_t) { return Each(ch, Pause); }},
    {1170, [](uint32_t ch, uint32_t) { return Each(ch, Replay); }},
    {1171,
     [](uint32_t, uint32_t v) {
       if (!g_on) return 0;
       SetMasterVolume(PercentToLevel(std::clamp(static_cast<int32_t>(v), 0, 100) / 100.0));
       return 1;
     }},
    {1172, [](uint32_t, uint32_t) { return g_on ? LevelToPercent(MasterVolume()) : 0; }},
    {1173,
     [](uint32_t, uint32_t p) {
       if (!g_on) return 0;
       SetMasterPan(PanToLevel(static_cast<int32_t>(p)));
       return 1;
     }},
    {1174, [](uint32_t, uint32_t) { return g_on ? LevelToPan(MasterPan()) : 0; }},
    {1175,
     [](uint32_t ch, uint32_t v) {
       SoundChannel *channel = Loaded(ch);
       if (channel == nullptr) return 0;
       SetBufferVolume(channel->buffer.get(), PercentToLevel(std::clamp(static_cast<int32_t>(v), 0, 100) / 100.0));
       return 1;
     }},
    {1176,
     [](uint32_t ch, uint32_t) {
       SoundChannel *channel = Loaded(ch);
       return channel != nullptr ? LevelToPercent(channel->buffer->volume) : 0;
     }},
    {1177,
     [](uint32_t ch, uint32_t p) {
       SoundChannel *channel = Loaded(ch);
       if (channel == nullptr) return 0;
       SetBufferPan(channel->buffer.get(), PanToLevel(static_cast<int32_t>(p)));
       return 1;
     }},
    {1178,
     [](uint32_t ch, uint32_t) {
       SoundChannel *channel = Loaded(ch);
       return channel != nullptr ? LevelToPan(channel->buffer->pan) : 0;
     }},
    {1179, [](uint32_t ch, uint32_t hz) { return Each(ch, [hz](SoundChannel &c) { return SetFrequency(c, hz); }, true); }},
    {1180,
     [](uint32_t ch, uint32_t) {
       SoundChannel *channel = Loaded(ch);
       return channel != nullptr ? static_cast<int32_t>(BufferFrequency(channel->buffer.get())) : 0;
     }},
    {1181,
     [](uint32_t ch, uint32_t) {
       SoundChannel *channel = Loaded(ch);
       return channel != nullptr && BufferPlaying(channel->buffer.get()) ? 1 : 0;
     }},
    {1182, SetLoop},
    {1183, SetPosition},
    {1184, [](uint32_t ch, uint32_t) { return Position(ch); }},
    {1185, [](uint32_t ch, uint32_t) { return Length(ch); }},
    {1186, Text},
    {1187,
     [](uint32_t ms, uint32_t) {
       // Only static loads that come after this use it.
       g_margin = ms;
       return 1;
     }},
    {1188, SetEffect<0>},
    {1189, SetEffect<1>},
    {1190, SetEffect<2>},
    {1191, SetEffect<3>},
    {1192, SetEffect<4>},
    {1193, SetEffect<5>},
    {1194, SetEffect<6>},
    {1195, SetEffect<7>},
};

}  // namespace

// The index must be below kSoundChannels.
SoundChannel &Channel(int index) { return g_channels[index]; }

// The margin starts at 0; the focus setting reaches buffers made from now on.
void StartSound(bool globalSound) {
  g_globalSound = globalSound;
  g_margin = 0;
  g_on = true;
}

void EndSound() {
  // Every channel is freed before sound is marked off.
  FreeAllSounds();
  g_on = false;
}

// When no entry matches, false is returned and *result is left as it was.
bool RunSoundService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result) {
  for (const SoundService &service : kSoundServices)
    if (service.message == message) {
      *result = service.run(wParam, lParam);
      return true;
    }
  return false;
}

// Each channel gains one pause level, so ResumeAllSounds removes exactly that one.
void PauseAllSounds() { Each(UINT32_MAX, Pause); }
void ResumeAllSounds() { Each(UINT32_MAX, Replay); }
void FreeAllSounds() { Each(UINT32_MAX, FreeChannel); }
