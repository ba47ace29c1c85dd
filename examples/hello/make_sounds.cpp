// Makes the hello game's sounds at build time: a chime (a small bell, WAV)
// and the music, an evening arpeggio, twice: rendered here into Ogg Vorbis
// (it loops seamlessly) and as a standard MIDI file for the synthesizer.
//
//   make_sounds OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media_writers.h"

namespace {

constexpr int kRate = 44100;

// A plucked tone: a sine with two soft overtones under a fast attack and an
// exponential decay.
float Pluck(double hertz, double t, double decay) {
  if (t < 0) return 0;
  const double envelope = std::min(1.0, t * 200) * std::exp(-t / decay);
  const double w = 2 * M_PI * hertz * t;
  return static_cast<float>(envelope * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w)));
}

double Note(int semitonesFromA4) { return 440 * std::pow(2.0, semitonesFromA4 / 12.0); }

// Eight bars of a pentatonic arpeggio over four chords, in stereo; notes
// that ring past the end ring on at the start, so the loop has no seam.
constexpr double kBeat = 0.5;  // 120 beats a minute, eighth notes
constexpr int kBars = 8, kSteps = 8;
constexpr int kRoots[4] = {-12, -7, -9, -5};  // A, D, C, E below A4
constexpr int kShape[kSteps] = {0, 7, 12, 16, 19, 16, 12, 7};

Sound Music() {
  const double length = kBars * kSteps * kBeat / 2;
  const size_t frames = static_cast<size_t>(length * kRate);
  Sound music = {kRate, 2, std::vector<float>(frames * 2)};
  for (int bar = 0; bar < kBars; bar++) {
    for (int step = 0; step < kSteps; step++) {
      const double start = (bar * kSteps + step) * kBeat / 2;
      const double hertz = Note(kRoots[bar % 4] + kShape[step]);
      const double pan = 0.5 + 0.35 * std::sin(step * M_PI / 4);
      for (size_t i = 0; i < static_cast<size_t>(2.5 * kRate); i++) {
        const float v = 0.2f * Pluck(hertz, static_cast<double>(i) / kRate, 0.6);
        const size_t at = (static_cast<size_t>(start * kRate) + i) % frames;
        music.samples[at * 2] += v * static_cast<float>(1 - pan);
        music.samples[at * 2 + 1] += v * static_cast<float>(pan);
      }
    }
    // A low note on each bar's first beat.
    for (size_t i = 0; i < static_cast<size_t>(3.5 * kRate); i++) {
      const float v = 0.28f * Pluck(Note(kRoots[bar % 4] - 12), static_cast<double>(i) / kRate, 1.2);
      const size_t at = (static_cast<size_t>(bar * kSteps * kBeat / 2 * kRate) + i) % frames;
      music.samples[at * 2] += v;
      music.samples[at * 2 + 1] += v;
    }
  }
  return music;
}

// The same arpeggio for a General MIDI synthesizer: a harp on channel 0
// panned as the Ogg's notes are, a bass on channel 1.
bool WriteMusicMidi(const std::string &path) {
  constexpr uint32_t kEighth = kMidiQuarter / 2;
  std::vector<MidiEvent> events = {
      {0, {0xC0, 46, 0}, 2}, {0, {0xC1, 32, 0}, 2}, {0, {0xB0, 7, 100}, 3}, {0, {0xB1, 7, 110}, 3}};
  for (int bar = 0; bar < kBars; bar++) {
    for (int step = 0; step < kSteps; step++) {
      const uint32_t tick = static_cast<uint32_t>((bar * kSteps + step) * kEighth);
      const uint8_t note = static_cast<uint8_t>(69 + kRoots[bar % 4] + kShape[step]);
      const uint8_t pan = static_cast<uint8_t>(64 + 44 * std::sin(step * M_PI / 4));
      events.push_back({tick, {0xB0, 10, pan}, 3});
      events.push_back({tick, {0x90, note, 80}, 3});
      events.push_back({tick + kEighth - 10, {0x80, note, 0}, 3});
    }
    const uint32_t tick = static_cast<uint32_t>(bar * kSteps * kEighth);
    const uint8_t bass = static_cast<uint8_t>(69 + kRoots[bar % 4] - 12);
    events.push_back({tick, {0x91, bass, 90}, 3});
    events.push_back({tick + kSteps * kEighth - 20, {0x81, bass, 0}, 3});
  }
  // The end of the track falls on the bar line, so the music loops in time.
  return WriteMidi(path, events, kBars * kSteps * kEighth);
}

// A small bell: two inharmonic partials, 16-bit mono at 22050 Hz.
Sound Chime() {
  Sound chime = {22050, 1, std::vector<float>(22050 * 7 / 10)};
  for (size_t i = 0; i < chime.samples.size(); i++) {
    const double t = static_cast<double>(i) / chime.rate;
    chime.samples[i] =
        static_cast<float>(std::min(1.0, t * 400) * (0.5 * std::exp(-t / 0.25) * std::sin(2 * M_PI * 1318.5 * t) +
                                                     0.25 * std::exp(-t / 0.12) * std::sin(2 * M_PI * 3517 * t)));
  }
  return chime;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!WriteOgg(folder + "/music.ogg", Music(), "Evening arpeggio - made for the Tamris hello game") ||
      !WriteWav(folder + "/chime.wav", Chime()) || !WriteMusicMidi(folder + "/music.mid")) {
    std::fprintf(stderr, "make_sounds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
