// Writers for the files the example games are made of: sounds (Ogg Vorbis,
// WAV), music for the synthesizer (standard MIDI) and pictures (PNG).
// Each returns false when the file cannot be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved samples from -1 to 1; louder ones are clipped.
struct Sound {
  int rate;
  int channels;
  std::vector<float> samples;

  size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

bool WriteOgg(const std::string &path, const Sound &sound, const char *comment);
bool WriteWav(const std::string &path, const Sound &sound);  // 16-bit PCM

// One channel message (or the end of the track, FF 2F 00) at a tick.
struct MidiEvent {
  uint32_t tick;
  uint8_t bytes[3];
  int size;
};

// Format 0 at 480 ticks a quarter note and 120 beats a minute; the events
// need not be in order (those at the same tick keep theirs). The track ends
// at endTick, so music that loops there keeps its time.
constexpr uint32_t kMidiQuarter = 480;
bool WriteMidi(const std::string &path, std::vector<MidiEvent> events, uint32_t endTick);

// Rows top down, 4 bytes a pixel in R, G, B, A order; without alpha the
// file is 24-bit and A is ignored.
struct Image {
  int width, height;
  std::vector<uint8_t> rgba;
};

bool WritePng(const std::string &path, const Image &image, bool alpha);
