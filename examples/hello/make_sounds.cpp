// Makes the hello game's sounds at build time: a chime (a small bell, WAV)
// and the music, an evening arpeggio, twice: rendered here into Ogg Vorbis
// (it loops seamlessly) and as a standard MIDI file for the synthesizer.
//
//   make_sounds OUTPUT_FOLDER
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

void Music(std::vector<float> *left, std::vector<float> *right) {
  const double length = kBars * kSteps * kBeat / 2;
  const size_t frames = static_cast<size_t>(length * kRate);
  left->assign(frames, 0);
  right->assign(frames, 0);
  const int *roots = kRoots;
  const int *shape = kShape;
  for (int bar = 0; bar < kBars; bar++) {
    for (int step = 0; step < kSteps; step++) {
      const double start = (bar * kSteps + step) * kBeat / 2;
      const double hertz = Note(roots[bar % 4] + shape[step]);
      const double pan = 0.5 + 0.35 * std::sin(step * M_PI / 4);
      for (size_t i = 0; i < static_cast<size_t>(2.5 * kRate); i++) {
        const float v = 0.2f * Pluck(hertz, static_cast<double>(i) / kRate, 0.6);
        const size_t at = (static_cast<size_t>(start * kRate) + i) % frames;
        (*left)[at] += v * static_cast<float>(1 - pan);
        (*right)[at] += v * static_cast<float>(pan);
      }
    }
    // A low note on each bar's first beat.
    for (size_t i = 0; i < static_cast<size_t>(3.5 * kRate); i++) {
      const float v = 0.28f * Pluck(Note(roots[bar % 4] - 12), static_cast<double>(i) / kRate, 1.2);
      const size_t at = (static_cast<size_t>(bar * kSteps * kBeat / 2 * kRate) + i) % frames;
      (*left)[at] += v;
      (*right)[at] += v;
    }
  }
}

bool WriteOgg(const std::string &path, const std::vector<float> &left, const std::vector<float> &right) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, kRate, 0.3f) != 0) return false;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "COMMENT", "Evening arpeggio - made for the Tamris hello game");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) {
    std::fwrite(page.header, 1, page.header_len, out);
    std::fwrite(page.body, 1, page.body_len, out);
  }
  constexpr size_t kChunk = 4096;
  bool done = false;
  for (size_t at = 0; !done;) {
    const size_t n = std::min(kChunk, left.size() - at);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; i++) {
        buffer[0][i] = left[at + i];
        buffer[1][i] = right[at + i];
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          std::fwrite(page.header, 1, page.header_len, out);
          std::fwrite(page.body, 1, page.body_len, out);
          if (ogg_page_eos(&page)) done = true;
        }
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return std::fclose(out) == 0;
}

// The same arpeggio for a General MIDI synthesizer: a harp on channel 0
// panned as the Ogg's notes are, a bass on channel 1; format 0, 480 ticks a
// quarter note, 120 beats a minute.
bool WriteMidi(const std::string &path) {
  struct Event {
    uint32_t tick;
    uint8_t bytes[3];
    int size;
  };
  constexpr uint32_t kEighth = 240;
  std::vector<Event> events = {{0, {0xC0, 46, 0}, 2}, {0, {0xC1, 32, 0}, 2}, {0, {0xB0, 7, 100}, 3},
                               {0, {0xB1, 7, 110}, 3}};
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
  std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.tick < b.tick; });
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000 us a quarter note
  // The end of the track falls on the bar line, so the music loops in time.
  events.push_back({kBars * kSteps * kEighth, {0xFF, 0x2F, 0x00}, 3});
  uint32_t last = 0;
  for (const Event &e : events) {
    uint32_t delta = e.tick - last;
    last = e.tick;
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = delta & 0x7F;
    while ((delta >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (delta & 0x7F));
    while (n > 0) track.push_back(bytes[--n]);
    track.insert(track.end(), e.bytes, e.bytes + e.size);
  }
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  std::fwrite(header, 1, sizeof header, out);
  const uint32_t size = static_cast<uint32_t>(track.size());
  const uint8_t length[] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                            static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  std::fwrite(length, 1, 4, out);
  std::fwrite(track.data(), 1, track.size(), out);
  return std::fclose(out) == 0;
}

void Put(FILE *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), out);
}

// A small bell: two inharmonic partials, 16-bit mono at 22050 Hz.
bool WriteChime(const std::string &path) {
  constexpr int kChimeRate = 22050;
  const uint32_t frames = kChimeRate * 7 / 10;
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fputs("RIFF", out);
  Put(out, 36 + frames * 2, 4);
  std::fputs("WAVEfmt ", out);
  Put(out, 16, 4);
  Put(out, 1, 2), Put(out, 1, 2), Put(out, kChimeRate, 4), Put(out, kChimeRate * 2, 4), Put(out, 2, 2), Put(out, 16, 2);
  std::fputs("data", out);
  Put(out, frames * 2, 4);
  for (uint32_t i = 0; i < frames; i++) {
    const double t = static_cast<double>(i) / kChimeRate;
    const double v = std::min(1.0, t * 400) * (0.5 * std::exp(-t / 0.25) * std::sin(2 * M_PI * 1318.5 * t) +
                                               0.25 * std::exp(-t / 0.12) * std::sin(2 * M_PI * 3517 * t));
    Put(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<float> left, right;
  Music(&left, &right);
  if (!WriteOgg(folder + "/music.ogg", left, right) || !WriteChime(folder + "/chime.wav") ||
      !WriteMidi(folder + "/music.mid")) {
    std::fprintf(stderr, "make_sounds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
