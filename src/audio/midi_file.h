// Standard MIDI files read into one time-ordered list of channel messages.
//
// Formats 0 and 1 play every track; format 2 (independent sequences) plays
// its first. Division in ticks per quarter note follows the tempo map built
// from every track's tempo events; SMPTE division counts ticks per second.
// Meta events other than tempo and end of track, and system exclusive
// messages, are skipped. A track stops at its first malformed event, what
// came before it still plays; a file whose header is bad or that has no
// track is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct MidiEvent {
  uint64_t time;         // microseconds from the start
  uint8_t status;        // a channel message, 0x80..0xEF
  uint8_t data1, data2;  // data2 is 0 for messages with one data byte
};

struct MidiSequence {
  std::vector<MidiEvent> events;  // by time; equal times keep track order
  uint64_t length = 0;            // microseconds: where the longest track ends
};

// What a hostile file can make us hold: later events are dropped.
inline constexpr uint64_t kMidiMaxLength = uint64_t{4} * 3600 * 1000000;  // four hours
inline constexpr size_t kMidiMaxEvents = size_t{1} << 20;

bool ReadMidiFile(std::span<const uint8_t> image, MidiSequence *sequence);
