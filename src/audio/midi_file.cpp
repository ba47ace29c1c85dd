// The SMF reader: every track's channel messages are collected in ticks,
// with the tempo changes of all tracks beside them; one stable sort by tick
// merges the tracks, and one walk along the tempo map turns ticks into
// microseconds.
#include "audio/midi_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Ticks past this end a track; it keeps ticks × a tick's length inside 64 bits.
constexpr uint64_t kMaxTicks = uint64_t{1} << 32;
constexpr uint32_t kDefaultTempo = 500000;  // microseconds a quarter note

// Data bytes of the channel messages 8x..Ex.
constexpr uint8_t kDataBytes[7] = {2, 2, 2, 2, 1, 1, 2};

// SMPTE frame rates in hundredths (29 stands for 29.97 drop frame).
struct SmpteRate {
  uint8_t code;
  uint32_t hundredths;
};
constexpr SmpteRate kSmpteRates[] = {{24, 2400}, {25, 2500}, {29, 2997}, {30, 3000}};

uint32_t Big32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t Big16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct Cursor {
  const uint8_t *p, *end;

  size_t left() const { return static_cast<size_t>(end - p); }
  bool Byte(uint8_t *out) {
    if (p == end) return false;
    *out = *p++;
    return true;
  }
  // A variable-length quantity: seven bits a byte, at most four bytes.
  bool Number(uint32_t *out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
      uint8_t byte;
      if (!Byte(&byte)) return false;
      value = value << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) {
        *out = value;
        return true;
      }
    }
    return false;
  }
  // A length followed by that many bytes, which are skipped; `data` points at them.
  bool Block(const uint8_t **data, uint32_t *size) {
    if (!Number(size) || *size > left()) return false;
    *data = p;
    p += *size;
    return true;
  }
};

// From `tick` on, a quarter note lasts `tempo` microseconds.
struct TempoChange {
  uint64_t tick;
  uint32_t tempo;
};

struct Tracks {
  bool tempoMap = true;           // false with SMPTE division, where ticks have a fixed length
  std::vector<MidiEvent> events;  // times in ticks until converted
  std::vector<TempoChange> tempos;
  uint64_t end = 0;  // ticks: where the longest track ends
};

// track = { delta-time ( channel message | meta event | sysex ) }, until
// end of track, the chunk's end, or the first malformed event. Running
// status survives meta events and sysex, which some files rely on.
void ReadTrack(Cursor in, Tracks *tracks) {
  uint64_t tick = 0, last = 0;
  uint8_t running = 0;
  uint32_t delta;
  uint8_t byte;
  while (tracks->events.size() + tracks->tempos.size() < kMidiMaxEvents && in.Number(&delta) && in.Byte(&byte)) {
    tick += delta;
    if (tick > kMaxTicks) break;
    const uint8_t *data;
    uint32_t size;
    if (byte == 0xFF) {
      uint8_t type;
      if (!in.Byte(&type) || !in.Block(&data, &size)) break;
      if (type == 0x2F) {
        last = tick;
        break;
      }
      const uint32_t tempo = size == 3 ? uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2] : 0;
      // A tempo of 0 would stop the clock: ignored.
      if (type == 0x51 && tempo != 0 && tracks->tempoMap) tracks->tempos.push_back({tick, tempo});
    } else if (byte == 0xF0 || byte == 0xF7) {
      if (!in.Block(&data, &size)) break;
    } else if (byte >= 0xF0) {
      break;  // system common and real-time messages do not belong in a file
    } else {
      MidiEvent event{tick, byte, 0, 0};
      if (byte & 0x80) {
        running = byte;
        if (!in.Byte(&event.data1)) break;
      } else if (running != 0) {
        event.status = running;
        event.data1 = byte;
      } else {
        break;
      }
      if (event.data1 & 0x80) break;
      if (kDataBytes[(event.status >> 4) - 8] == 2 && (!in.Byte(&event.data2) || (event.data2 & 0x80) != 0)) break;
      tracks->events.push_back(event);
    }
    last = tick;
  }
  tracks->end = std::max(tracks->end, last);
}

// Ticks to microseconds, for ticks asked in rising order.
class Clock {
 public:
  Clock(uint32_t microseconds, uint32_t ticks, const std::vector<TempoChange> &tempos)
      : numerator_(microseconds), denominator_(ticks), tempos_(tempos) {}
  uint64_t At(uint64_t tick) {
    for (; next_ < tempos_.size() && tempos_[next_].tick <= tick; next_++) {
      baseTime_ += Span(tempos_[next_].tick);
      baseTick_ = tempos_[next_].tick;
      numerator_ = tempos_[next_].tempo;
    }
    return baseTime_ + Span(tick);
  }

 private:
  uint64_t Span(uint64_t tick) const { return (tick - baseTick_) * numerator_ / denominator_; }

  uint32_t numerator_, denominator_;  // a tick lasts numerator / denominator microseconds
  const std::vector<TempoChange> &tempos_;
  size_t next_ = 0;
  uint64_t baseTick_ = 0, baseTime_ = 0;
};

}  // namespace

bool ReadMidiFile(std::span<const uint8_t> image, MidiSequence *sequence) {
  *sequence = {};
  const uint8_t *bytes = image.data();
  if (image.size() < 14 || std::memcmp(bytes, "MThd", 4) != 0) return false;
  const uint32_t headerSize = Big32(bytes + 4);
  if (headerSize < 6 || headerSize > image.size() - 8) return false;
  const uint16_t format = Big16(bytes + 8), count = Big16(bytes + 10), division = Big16(bytes + 12);
  if (format > 2 || count == 0 || division == 0) return false;

  Tracks tracks;
  uint32_t microseconds = kDefaultTempo, ticks = division;
  if (division & 0x8000) {
    const uint8_t code = static_cast<uint8_t>(-static_cast<int8_t>(division >> 8));
    const SmpteRate *rate = std::find_if(std::begin(kSmpteRates), std::end(kSmpteRates),
                                         [code](const SmpteRate &r) { return r.code == code; });
    if (rate == std::end(kSmpteRates) || (division & 0xFF) == 0) return false;
    tracks.tempoMap = false;
    microseconds = 100000000;  // a second, times 100 as the rates are in hundredths
    ticks = rate->hundredths * (division & 0xFF);
  }

  // A chunk cut off by the end of the file reads as far as the file goes;
  // chunks of other types are skipped.
  const size_t wanted = format == 2 ? 1 : count;
  size_t found = 0;
  for (size_t at = 8 + headerSize; found < wanted && image.size() - at >= 8;) {
    const size_t body = at + 8;
    const size_t size = std::min<size_t>(Big32(bytes + at + 4), image.size() - body);
    if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
      ReadTrack({bytes + body, bytes + body + size}, &tracks);
      found++;
    }
    at = body + size;
  }
  if (found == 0) return false;

  std::stable_sort(tracks.events.begin(), tracks.events.end(),
                   [](const MidiEvent &a, const MidiEvent &b) { return a.time < b.time; });
  std::stable_sort(tracks.tempos.begin(), tracks.tempos.end(),
                   [](const TempoChange &a, const TempoChange &b) { return a.tick < b.tick; });
  Clock clock(microseconds, ticks, tracks.tempos);
  size_t kept = 0;
  for (MidiEvent &event : tracks.events) {
    event.time = clock.At(event.time);
    if (event.time > kMidiMaxLength) break;
    kept++;
  }
  tracks.events.resize(kept);
  sequence->events = std::move(tracks.events);
  sequence->length = std::min(clock.At(tracks.end), kMidiMaxLength);
  return true;
}
