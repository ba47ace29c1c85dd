// The MIDI file reader over hand-built files: formats, running status, the
// tempo map and SMPTE time, skipped sysex and meta events, and broken files
// refused or cut where they stop being sound.
#include "audio/midi_file.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Event = std::array<uint64_t, 4>;  // time, status, data1, data2

// Takes the left side by value and appends the right, so builders can chain pieces with + without
// touching their arguments.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes the low `size` bytes of value, most significant first, and drops any higher bits;
// Big(480, 2) gives {0x01, 0xE0}, since 480 >> 8 is 1 and 480 & 0xFF is 0xE0.
Bytes Big(uint32_t value, int size) {
  Bytes out;
  for (int i = size - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// A chunk is the four id bytes, the body's size as a 4-byte big-endian word, then the body; id
// must point to at least four characters, and nothing pads an odd-sized body.
Bytes Chunk(const char *id, const Bytes &body) {
  return Bytes(id, id + 4) + Big(static_cast<uint32_t>(body.size()), 4) + body;
}

// The six-byte header body holds format, track count and division, each two bytes; the count is
// whatever the caller passes, so it may disagree with the tracks that follow.
Bytes Header(uint16_t format, uint16_t count, uint16_t division) {
  return Chunk("MThd", Big(format, 2) + Big(count, 2) + Big(division, 2));
}

// Derives the header's track count from the tracks given, so cases that need a count different
// from the chunks present, or a chunk size different from its body, build the header and chunks by
// hand.
Bytes Smf(uint16_t format, uint16_t division, std::initializer_list<Bytes> tracks) {
  Bytes out = Header(format, static_cast<uint16_t>(tracks.size()), division);
  for (const Bytes &track : tracks) out = out + Chunk("MTrk", track);
  return out;
}

// Zero delta, then the end-of-track meta event with an empty body, appended to most tracks so they
// end where their bytes end.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Flattens the reader's events to arrays so EXPECT_EQ compares whole lists in order and prints
// both on a mismatch.
std::vector<Event> Events(const MidiSequence &sequence) {
  std::vector<Event> out;
  for (const MidiEvent &e : sequence.events) out.push_back({e.time, e.status, e.data1, e.data2});
  return out;
}

// events holds the expected (time, status, data1, data2) in order, and length the expected
// sequence length, in the same microsecond unit as the event times.
struct Case {
  const char *name;
  Bytes file;
  std::vector<Event> events;
  uint64_t length;
};

// At division 96 and the default 120 beats a minute a tick lasts 5208.33 µs.
std::vector<Case> SoundFiles() {
  // Each of the 17 repeats is a four-byte delta, the longest the reader takes, followed by a
  // note-on with its own status byte, so no repeat depends on running status.
  Bytes manyDeltas;
  for (int i = 0; i < 17; i++) manyDeltas = manyDeltas + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64};
  return {
      {"format 0 with running status",
       Smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00} + kEnd}),
       {{0, 0x90, 0x3C, 0x64}, {500000, 0x90, 0x3C, 0x00}},
       500000},
      // Track 0: 500000 µs a quarter, 1000000 from tick 480, ends at 1440;
      // track 1's note at tick 960 is at 500000 + 1000000 µs.
      {"format 1 with a tempo change",
       Smf(1, 480,
           {Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} +
                Bytes{0x87, 0x40, 0xFF, 0x2F, 0x00},
            Bytes{0x00, 0xC0, 0x49, 0x87, 0x40, 0x90, 0x45, 0x64, 0x83, 0x60, 0x80, 0x45, 0x40} + kEnd}),
       {{0, 0xC0, 0x49, 0}, {1500000, 0x90, 0x45, 0x64}, {2500000, 0x80, 0x45, 0x40}},
       2500000},
      {"equal times keep track order",
       Smf(1, 96, {Bytes{0x00, 0xB0, 0x07, 0x10} + kEnd, Bytes{0x00, 0xB1, 0x07, 0x20} + kEnd}),
       {{0, 0xB0, 0x07, 0x10}, {0, 0xB1, 0x07, 0x20}},
       0},
      {"sysex, escapes and other meta events skipped; running status survives them",
       Smf(0, 96,
           {Bytes{0x00, 0xB0, 0x07, 0x64, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xF7, 0x02, 0xF8, 0xFA} +
            Bytes{0x00, 0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e', 0x10, 0x0A, 0x40} + kEnd}),
       {{0, 0xB0, 0x07, 0x64}, {83333, 0xB0, 0x0A, 0x40}},
       83333},
      // 25 frames of 40 ticks: a millisecond a tick, whatever the tempo says.
      {"SMPTE division",
       Smf(0, 0xE728, {Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x87, 0x68, 0xE0, 0x00, 0x40} + kEnd}),
       {{1000000, 0xE0, 0x00, 0x40}},
       1000000},
      {"SMPTE 29.97",
       Smf(0, 0xE364, {Bytes{0x87, 0x68, 0x90, 0x3C, 0x64} + kEnd}),
       {{333667, 0x90, 0x3C, 0x64}},
       333667},
      {"format 2 plays its first track",
       Smf(2, 96, {Bytes{0x00, 0x90, 0x3C, 0x64} + kEnd, Bytes{0x00, 0x90, 0x3E, 0x64} + kEnd}),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"a longer header and an unknown chunk are skipped",
       Chunk("MThd", Bytes{0, 1, 0, 2, 0, 96, 0xAA, 0xBB}) + Chunk("XFIH", Bytes{1, 2, 3}) +
           Chunk("MTrk", Bytes{0x60, 0xC0, 0x05} + kEnd) + Chunk("MTrk", kEnd),
       {{500000, 0xC0, 0x05, 0}},
       500000},
      {"a tempo of 0 is ignored",
       Smf(0, 96, {Bytes{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x60, 0x90, 0x3C, 0x64} + kEnd}),
       {{500000, 0x90, 0x3C, 0x64}},
       500000},
      {"a silent track that ends late sets the length",
       Smf(1, 96, {Bytes{0x00, 0x90, 0x3C, 0x64} + kEnd, Bytes{0x81, 0x40, 0xFF, 0x2F, 0x00}}),
       {{0, 0x90, 0x3C, 0x64}},
       1000000},
      // Broken tracks: what came before the fault plays.
      {"a file cut inside an event",
       Header(0, 1, 96) + Big(0x4D54726B, 4) + Big(100, 4) + Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0x90, 0x3C},
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"missing tracks",
       Header(1, 3, 96) + Chunk("MTrk", Bytes{0x00, 0x90, 0x3C, 0x64} + kEnd),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"a data byte without running status", Smf(0, 96, {Bytes{0x00, 0x3C, 0x64} + kEnd}), {}, 0},
      {"a status byte where data belongs",
       Smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0x91, 0x3D, 0xF0} + kEnd}),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"a delta time of five bytes",
       Smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3E, 0x64} + kEnd}),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"a system real-time byte",
       Smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0xF8} + kEnd}),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"a meta event longer than its track",
       Smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x01, 0x20, 'x'}}),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      {"a sysex longer than its track",
       Smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0xF0, 0x7F, 0x01}}),
       {{0, 0x90, 0x3C, 0x64}},
       0},
      // 16 deltas of 2^28 - 1 ticks take a track to the edge of 2^32; the 17th
      // ends it. Every note lies past the length cap.
      {"huge delta times", Smf(0, 1, {manyDeltas + kEnd}), {}, kMidiMaxLength},
      {"a huge tempo",
       Smf(0, 1,
           {Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 0x3C, 0x64, 0x87, 0x68, 0x90, 0x3E, 0x64} +
            kEnd}),
       {{0, 0x90, 0x3C, 0x64}},
       kMidiMaxLength},
  };
}

// Each case must be accepted; the events and the length are checked only after that.
TEST(MidiFileTest, ReadsWhatIsSound) {
  for (const Case &c : SoundFiles()) {
    SCOPED_TRACE(c.name);
    MidiSequence sequence;
    // ASSERT inside the loop returns from the whole test, so a refused case also hides every case
    // after it.
    ASSERT_TRUE(ReadMidiFile(c.file, &sequence));
    EXPECT_EQ(Events(sequence), c.events);
    EXPECT_EQ(sequence.length, c.length);
  }
}

// Each case is refused before any event is kept: a bad or cut header, an unknown format, no
// tracks, or a division the reader rejects.
TEST(MidiFileTest, RefusesFilesWithoutAHeaderOrTracks) {
  const struct {
    const char *name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"another format", Chunk("RIFF", Bytes(12, 0))},
      {"a cut header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0}},
      {"a header of 5 bytes", Chunk("MThd", Bytes{0, 0, 0, 1, 0}) + Chunk("MTrk", kEnd)},
      {"a header longer than the file", Bytes{'M', 'T', 'h', 'd', 0, 0, 1, 0, 0, 0, 0, 1, 0, 96}},
      {"format 3", Smf(3, 96, {kEnd})},
      {"no tracks counted", Header(1, 0, 96) + Chunk("MTrk", kEnd)},
      {"no track chunk", Header(0, 1, 96) + Chunk("XFIH", kEnd)},
      {"division 0", Smf(0, 0, {kEnd})},
      {"23 SMPTE frames", Smf(0, 0xE928, {kEnd})},
      {"no ticks a frame", Smf(0, 0xE700, {kEnd})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MidiSequence sequence;
    // Set to a nonzero value first so the length check shows that a refusal clears the length
    // rather than leaving it as it was.
    sequence.length = 1;
    EXPECT_FALSE(ReadMidiFile(c.file, &sequence));
    EXPECT_TRUE(sequence.events.empty());
    EXPECT_EQ(sequence.length, 0u);
  }
}

// A track of endless running status stops at the event cap.
TEST(MidiFileTest, CapsTheEvents) {
  // Only the first event carries the 0x90 status; every later three bytes are a zero delta and two
  // data bytes read under running status.
  Bytes track = {0x00, 0x90, 0x3C, 0x64};
  // Ten more events than the cap, plus the first, so the track surely passes the limit; the track
  // gets no end-of-track event and simply runs to the end of its chunk.
  for (size_t i = 0; i < kMidiMaxEvents + 10; i++) track.insert(track.end(), {0x00, 0x3C, 0x64});
  MidiSequence sequence;
  ASSERT_TRUE(ReadMidiFile(Smf(0, 96, {track}), &sequence));
  // The file is still accepted, with exactly the capped number of events kept and the rest
  // dropped.
  EXPECT_EQ(sequence.events.size(), kMidiMaxEvents);
}

}  // namespace
