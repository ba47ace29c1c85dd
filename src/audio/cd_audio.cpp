// CD audio: the track table read from the files beside the game, the one
// playing track streamed into a two-second mixer ring by a refill thread,
// fades stepped by the host's tick, the repeat modes, and the built-ins.
//
// The UI thread owns all state. While a track plays, its refill thread owns
// the decoding state and the ring's bytes; it sees where the sound runs out,
// waits until that has been heard and posts the end to the UI thread, whose
// repeat mode chooses what plays next. Each play has a serial number, so an
// end posted by a track that was stopped meanwhile is ignored.
#include "audio/cd_audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/ogg_file.h"
#include "audio/wav_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/host_file.h"
#include "platform/path_resolver.h"
#include "platform/service_queue.h"
#include "vm/builtins.h"

namespace {

constexpr int kMaxTracks = 99;
constexpr int32_t kFullLevel = 10000;
constexpr int32_t kFadeStep = 313;  // 32 steps make a whole fade
constexpr uint32_t kFadeSteps = 32;
constexpr uint32_t kMinTimerMilliseconds = 10;   // timers never fire faster
constexpr size_t kHeaderBytes = 64 * 1024;       // enough for the chunks before a WAV's data
constexpr uint64_t kMaxTrackBytes = 0x40000000;  // more than any track of a disc
constexpr uint32_t kMaxRate = 384000;            // higher rates would overflow the byte counts
constexpr int64_t kMaxTrackSeconds = 86400;      // what a hostile file may claim, so sums cannot overflow
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr uint32_t kFirstMessage = 1124;  // cd_play; the others follow in table order

struct Track {
  std::string path;  // host path of the file, empty when there is none
  int32_t seconds = 0;
  bool audio = false;
};

// One playing track: the whole file in memory, its decoder and its ring.
struct CdStream {
  std::vector<uint8_t> image;
  std::unique_ptr<OggDecoder> decoder;  // Ogg Vorbis tracks
  size_t dataOffset = 0;                // WAV tracks: the PCM in the image
  uint32_t dataSize = 0, readOffset = 0;
  PcmFormat format{};
  std::unique_ptr<MixBuffer> ring;
  uint32_t ringBytes = 0;
  std::thread thread;
  std::atomic<bool> stopRequest{false};
  std::atomic<uint64_t> written{0};  // bytes put into the ring since the play began
  uint64_t soundEnd = UINT64_MAX;    // the refill side's: the written count at which the sound ran out
};

bool g_started = false;
bool g_drive = false;  // the game has a cdaudio folder
bool g_doorOpen = false;
Track g_tracks[kMaxTracks + 1];  // entry 0: the whole disc
int32_t g_trackCount = 0;

bool g_playing = false;
int32_t g_pauseDepth = 0;
int32_t g_track = 0;
uint32_t g_repeat = 0;
std::unique_ptr<CdStream> g_stream;  // while a track plays
uint64_t g_serial = 0;               // of the present play

int32_t g_volume = 100;
int32_t g_level = kFullLevel;  // the fade level
int32_t g_step = 0;
bool g_stopAfterFade = false;
uint32_t g_fadeInterval = 0;  // milliseconds; 0 while no fade runs
uint32_t g_lastStep = 0;      // tick count of the last step

uint32_t Word32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool Playable(const PcmFormat &format) { return format.rate > 0 && format.rate <= kMaxRate; }

bool IsOgg(std::span<const uint8_t> image) { return image.size() >= 4 && std::memcmp(image.data(), "OggS", 4) == 0; }

// Up to limit bytes from the start of a file, and the file's size.
bool ReadTrackFile(const std::string &path, uint64_t limit, std::vector<uint8_t> *bytes, uint64_t *size) {
  HostFile file = HostFile::OpenRead(path);
  if (!file.valid()) return false;
  const int64_t length = file.Size();
  if (length < 0) return false;
  *size = static_cast<uint64_t>(length);
  if (std::min(*size, limit) > kMaxTrackBytes) return false;
  bytes->resize(static_cast<size_t>(std::min(*size, limit)));
  size_t got = 0;
  return file.Read(bytes->data(), bytes->size(), &got) && got == bytes->size();
}

// Whole seconds of sound in a track file; -1 when it holds none we can play.
int32_t TrackSeconds(const std::string &path) {
  std::vector<uint8_t> image;
  uint64_t size = 0;
  if (!ReadTrackFile(path, kHeaderBytes, &image, &size)) return -1;
  if (IsOgg(image)) {
    OggDecoder decoder;
    if (!ReadTrackFile(path, UINT64_MAX, &image, &size) || !decoder.Open(image) || decoder.totalFrames() <= 0 ||
        !Playable({static_cast<uint16_t>(decoder.channels()), 16, static_cast<uint32_t>(decoder.rate())}))
      return -1;
    return static_cast<int32_t>(std::min(decoder.totalFrames() / decoder.rate(), kMaxTrackSeconds));
  }
  // The header alone tells a WAV's length, unless long chunks come first.
  WaveImage wave;
  if (!ReadWave(image, &wave) &&
      (size <= image.size() || !ReadTrackFile(path, UINT64_MAX, &image, &size) || !ReadWave(image, &wave)))
    return -1;
  // The data chunk was cut to what was read; its size field lies just before it.
  const PcmFormat format{wave.format.channels, wave.format.bitsPerSample, wave.format.rate};
  uint64_t bytes = std::min<uint64_t>(Word32(image.data() + wave.dataOffset - 4), size - wave.dataOffset);
  bytes -= bytes % format.BlockAlign();
  if (bytes == 0 || !Playable(format)) return -1;
  return static_cast<int32_t>(std::min<int64_t>(bytes / format.BytesPerSecond(), kMaxTrackSeconds));
}

// The track table from the files: the highest number present is the count;
// numbers without a file are data tracks.
void ReadDisc() {
  for (Track &track : g_tracks) track = {};
  g_trackCount = 0;
  HostEntryInfo info;
  g_drive = StatEntry(ResolvePath("cdaudio"), &info) && info.directory;
  if (!g_drive) return;
  for (int number = 1; number <= kMaxTracks; number++) {
    Track &track = g_tracks[number];
    for (const char *extension : {"ogg", "wav"}) {
      char name[32];
      std::snprintf(name, sizeof name, "cdaudio/track%02d.%s", number, extension);
      std::string path = ResolvePath(name);
      if (StatEntry(path, &info) && info.regular) {
        track.path = std::move(path);
        break;
      }
    }
    if (track.path.empty()) continue;
    g_trackCount = number;
    const int32_t seconds = TrackSeconds(track.path);
    track.audio = seconds >= 0;
    track.seconds = std::max(seconds, 0);
    g_tracks[0].seconds += track.seconds;
  }
}

// The whole track in memory with its decoder and an empty ring; null when
// the file cannot be read or played (it may have changed since start-up).
std::unique_ptr<CdStream> OpenTrack(const std::string &path) {
  try {
    auto stream = std::make_unique<CdStream>();
    uint64_t size = 0;
    if (!ReadTrackFile(path, UINT64_MAX, &stream->image, &size)) return nullptr;
    if (IsOgg(stream->image)) {
      stream->decoder = std::make_unique<OggDecoder>();
      if (!stream->decoder->Open(stream->image)) return nullptr;
      stream->format = {static_cast<uint16_t>(stream->decoder->channels()), 16,
                        static_cast<uint32_t>(stream->decoder->rate())};
    } else {
      WaveImage wave;
      if (!ReadWave(stream->image, &wave)) return nullptr;
      stream->format = {wave.format.channels, wave.format.bitsPerSample, wave.format.rate};
      stream->dataOffset = wave.dataOffset;
      stream->dataSize = wave.dataSize;
    }
    if (!Playable(stream->format)) return nullptr;
    stream->ringBytes = stream->format.BytesPerSecond() * 2;
    stream->ring = MakeMixBuffer(stream->format, stream->ringBytes);
    return stream;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Reads up to len bytes of the track's PCM into dest and fills the rest
// with silence; the bytes that came from the track.
uint32_t ReadPcm(CdStream &stream, uint8_t *dest, uint32_t len) {
  if (stream.decoder) return stream.decoder->Read(dest, len);
  const uint32_t count = std::min(len, stream.dataSize - std::min(stream.readOffset, stream.dataSize));
  std::memcpy(dest, stream.image.data() + stream.dataOffset + stream.readOffset, count);
  stream.readOffset += count;
  std::memset(dest + count, stream.format.bits == 8 ? 128 : 0, len - count);
  return count;
}

void RefillHalf(CdStream &stream, int half) {
  const uint32_t size = stream.ringBytes / 2;
  const uint32_t got = ReadPcm(stream, stream.ring->bytes.data() + size_t{size} * half, size);
  const uint64_t written = stream.written.load();
  if (got < size && stream.soundEnd == UINT64_MAX) stream.soundEnd = written + got;
  stream.written.store(written + size);
}

// Bytes of the track heard since the play began. The ring is refilled as
// soon as the cursor leaves a half, so what was written lies at most a ring
// ahead of the cursor.
uint64_t HeardBytes(CdStream &stream) {
  uint32_t play, write;
  BufferCursors(stream.ring.get(), &play, &write);
  const uint64_t written = stream.written.load();
  int64_t queued = static_cast<int64_t>(written % stream.ringBytes) - play;
  if (queued <= 0) queued += stream.ringBytes;
  return written - static_cast<uint64_t>(queued);
}

void TrackEnded(uint64_t serial);

void RefillLoop(CdStream *stream, uint64_t serial) {
  bool half1Due = true;
  while (!stream->stopRequest.load()) {
    if (HeardBytes(*stream) >= stream->soundEnd) {
      StopBuffer(stream->ring.get());
      PostToUiThread([serial] { TrackEnded(serial); });
      return;
    }
    uint32_t play, write;
    BufferCursors(stream->ring.get(), &play, &write);
    const bool inFirstHalf = play < stream->ringBytes / 2;
    if (inFirstHalf && half1Due) {
      RefillHalf(*stream, 1);
      half1Due = false;
    } else if (!inFirstHalf && !half1Due) {
      RefillHalf(*stream, 0);
      half1Due = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The volume and the fade level scale the amplitude, as the system mixer's
// CD volume did.
int32_t Level() {
  const double fraction = g_level / double{kFullLevel} * g_volume / 100.0;
  if (fraction <= 0) return kSilentLevel;
  return std::max(kSilentLevel, static_cast<int32_t>(2000 * std::log10(fraction)));
}

void ApplyLevel() {
  if (g_stream) SetBufferVolume(g_stream->ring.get(), Level());
}

// Joins the refill thread and drops the track.
void CloseStream() {
  if (!g_stream) return;
  StopBuffer(g_stream->ring.get());
  g_stream->stopRequest.store(true);
  if (g_stream->thread.joinable()) g_stream->thread.join();
  g_stream.reset();
}

void StopTrack() {
  g_playing = false;
  g_pauseDepth = 0;
  g_track = 0;
  CloseStream();
}

bool PlayTrack(int32_t track) {
  CloseStream();
  if (track < 1 || track > g_trackCount || !g_tracks[track].audio) return false;
  std::unique_ptr<CdStream> stream = OpenTrack(g_tracks[track].path);
  if (!stream) return false;
  SetBufferVolume(stream->ring.get(), Level());
  RefillHalf(*stream, 0);
  PlayBuffer(stream->ring.get(), true);
  try {
    stream->thread = std::thread(RefillLoop, stream.get(), ++g_serial);
  } catch (const std::system_error &) {
    StopBuffer(stream->ring.get());
    return false;
  }
  g_stream = std::move(stream);
  g_playing = true;
  g_pauseDepth = 0;
  g_track = track;
  return true;
}

// What the repeat mode plays after the current track: 0 for nothing.
int32_t NextTrack() {
  switch (g_repeat) {
    case 1:
      return g_track;
    case 2:
      for (int32_t t = g_track + 1; t <= g_trackCount; t++)
        if (g_tracks[t].audio) return t;
      return 0;
    case 3:
      for (int32_t t = g_track % g_trackCount + 1; t != g_track; t = t % g_trackCount + 1)
        if (g_tracks[t].audio) return t;
      return 0;
    default:
      return 0;
  }
}

void TrackEnded(uint64_t serial) {
  if (!g_playing || serial != g_serial) return;
  // A track that gave no sound at all is not played again and again.
  const bool heardNothing = g_stream->soundEnd == 0;
  CloseStream();
  const int32_t next = heardNothing ? 0 : NextTrack();
  if (next == 0 || !PlayTrack(next)) StopTrack();
}

void StartFade(int32_t step, int32_t fade) {
  g_step = step;
  g_fadeInterval = std::max(static_cast<uint32_t>(fade) / kFadeSteps, kMinTimerMilliseconds);
  g_lastStep = TickCount();
}

// Whether a fade was running.
bool CancelFade() {
  const bool running = g_fadeInterval != 0;
  g_fadeInterval = 0;
  return running;
}

void FadeStep() {
  g_level = std::clamp(g_level + g_step, 0, kFullLevel);
  ApplyLevel();
  if (g_level != 0 && g_level != kFullLevel) return;
  g_step = 0;
  g_fadeInterval = 0;
  if (!g_stopAfterFade) return;
  StopTrack();
  g_level = kFullLevel;
}

int32_t Play(uint32_t track, uint32_t fadeArgument) {
  if (!g_started) return 0;
  const int32_t fade = static_cast<int32_t>(fadeArgument);
  StopTrack();
  const bool wasFading = CancelFade();
  if (fade <= 0) {
    if (wasFading) g_level = kFullLevel;
    return PlayTrack(static_cast<int32_t>(track)) ? 1 : 0;
  }
  g_level = 0;
  const bool played = PlayTrack(static_cast<int32_t>(track));
  g_stopAfterFade = false;
  StartFade(kFadeStep, fade);
  return played ? 1 : 0;
}

int32_t Stop(uint32_t, uint32_t fadeArgument) {
  if (!g_started) return 0;
  if (!g_playing) return 1;
  const int32_t fade = static_cast<int32_t>(fadeArgument);
  const bool wasFading = CancelFade();
  if (fade <= 0) {
    StopTrack();
    if (wasFading) g_level = kFullLevel;
    return 1;
  }
  g_stopAfterFade = true;
  StartFade(-kFadeStep, fade);
  return 1;
}

int32_t Pause(uint32_t = 0, uint32_t = 0) {
  if (g_pauseDepth > 0) g_pauseDepth++;
  if (!g_playing || g_pauseDepth > 0) return 1;
  g_pauseDepth = 1;
  StopBuffer(g_stream->ring.get());
  return 1;
}

int32_t Replay(uint32_t = 0, uint32_t = 0) {
  if (g_pauseDepth == 0) return 1;
  if (--g_pauseDepth == 0 && g_playing) PlayBuffer(g_stream->ring.get(), true);
  return 1;
}

// (length - 2) of every audio track in [first, last]: the seconds scripts
// written for discs count each track as playing, without the two-second
// pause a disc's track length takes in.
int32_t AudioSeconds(int32_t first, int32_t last) {
  int32_t seconds = 0;
  for (int32_t t = first; t <= last; t++)
    if (g_tracks[t].audio) seconds += g_tracks[t].seconds - 2;
  return seconds;
}

int32_t Position(uint32_t, uint32_t type) {
  if (!g_playing) return 0;
  const int32_t p = static_cast<int32_t>(HeardBytes(*g_stream) / g_stream->format.BytesPerSecond());
  const int32_t left = g_tracks[g_track].seconds - p - 2;
  int32_t result = p;
  if (type == 1) result = left;
  if (type == 2) result = p + AudioSeconds(1, g_track - 1);
  if (type == 3) result = left + AudioSeconds(g_track + 1, g_trackCount);
  return std::max(result, 0);
}

// Entry 0 holds the whole disc.
int32_t Length(uint32_t track, uint32_t) {
  return track <= static_cast<uint32_t>(g_trackCount) ? g_tracks[track].seconds : 0;
}

struct CdService {
  uint32_t message;
  int32_t (*run)(uint32_t wParam, uint32_t lParam);
};

constexpr CdService kCdServices[] = {
    {1124, Play},
    {1125, Stop},
    {1126, Pause},
    {1127, Replay},
    {1128,
     [](uint32_t, uint32_t volume) {
       g_volume = std::clamp(static_cast<int32_t>(volume), 0, 100);
       ApplyLevel();
       return 1;
     }},
    {1129, [](uint32_t, uint32_t) { return g_volume; }},
    {1130, [](uint32_t, uint32_t) { return g_playing && g_pauseDepth == 0 ? 1 : 0; }},
    {1131, Position},
    {1132, Length},
    {1133,
     [](uint32_t mode, uint32_t) {
       const uint32_t previous = g_repeat;
       g_repeat = mode;
       return static_cast<int32_t>(previous);
     }},
    // No drive has a tray here, so setting the door always fails.
    {1134,
     [](uint32_t, uint32_t) {
       if (g_drive) g_doorOpen = !g_doorOpen;
       return 0;
     }},
};

// One message per built-in, in built-in order from cd_play; kW and kL say
// which argument goes in wParam and lParam (-1: none).
template <int kOffset, int kW, int kL>
uint32_t Send(BuiltinArgs args) {
  return static_cast<uint32_t>(
      SendService(kFirstMessage + kOffset, kW < 0 ? 0 : args.word(kW), kL < 0 ? 0 : args.word(kL)));
}

// clang-format off
const BuiltinBinding kCdBuiltins[] = {
    {BI_cd_play,   Send<0, 0, 1>},     // track, fade
    {BI_cd_stop,   Send<1, -1, 0>},    // fade
    {BI_cd_pause,  Send<2, -1, -1>},
    {BI_cd_replay, Send<3, -1, -1>},
    {BI_cd_setvol, Send<4, -1, 0>},    // volume
    {BI_cd_getvol, Send<5, -1, -1>},
    {BI_cd_isplay, Send<6, -1, -1>},
    {BI_cd_getpos, Send<7, -1, 0>},    // type
    {BI_cd_getlen, Send<8, 0, -1>},    // track
    {BI_cd_repeat, Send<9, 0, -1>},    // mode
    {BI_cd_eject,  Send<10, -1, -1>},
};
// clang-format on

}  // namespace

bool StartCdAudio() {
  EndCdAudio();
  g_volume = 100;
  g_level = kFullLevel;
  g_repeat = 0;
  g_doorOpen = false;
  ReadDisc();
  g_started = true;
  return true;
}

void EndCdAudio() {
  StopCdAudioNow();
  g_started = false;
}

void StopCdAudioNow() {
  CancelFade();
  StopTrack();
  g_level = kFullLevel;
}

void PauseCdAudio() { Pause(); }
void ResumeCdAudio() { Replay(); }

void TickCdAudio() {
  if (g_fadeInterval == 0) return;
  uint32_t steps = (TickCount() - g_lastStep) / g_fadeInterval;
  g_lastStep += steps * g_fadeInterval;
  // A fade ends within 33 steps, however long the host was away.
  while (steps-- > 0 && g_fadeInterval != 0) FadeStep();
}

bool RunCdService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result) {
  for (const CdService &service : kCdServices)
    if (service.message == message) {
      *result = service.run(wParam, lParam);
      return true;
    }
  return false;
}

void BindCdBuiltins() { BindBuiltins(kCdBuiltins); }
