/*
 * Turns in-memory sounds, note lists and pictures into files: Ogg Vorbis through libvorbis and
 * libogg, 16-bit PCM WAV and format-0 MIDI written byte by byte, and PNG through libpng's
 * simplified API. Each writer owns its output file and returns false when setup, opening or
 * closing fails. Sample16 converts float samples to clipped 16-bit values, Put writes
 * little-endian integers, and WritePages moves finished Ogg pages to the file.
 */
#include "media_writers.h"

#include <png.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Clips before scaling so loud samples saturate instead of wrapping: 0.5 gives lround(16383.5) =
// 16384, and -2 gives -32767.
int16_t Sample16(float v) { return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)); }

// With flush set, every buffered packet is forced onto pages, as the headers need; otherwise only
// full pages go out. The end-of-stream page sets *ended, which is what stops WriteOgg's loop.
void WritePages(ogg_stream_state *stream, FILE *out, bool flush, bool *ended) {
  ogg_page page;
  while ((flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) != 0) {
    std::fwrite(page.header, 1, page.header_len, out);
    std::fwrite(page.body, 1, page.body_len, out);
    if (ogg_page_eos(&page)) *ended = true;
  }
}

// Low byte first: Put(out, 0x1234, 2) writes 34 then 12.
void Put(FILE *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), out);
}

}  // namespace

bool WriteOgg(const std::string &path, const Sound &sound, const char *comment) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, sound.channels, sound.rate, 0.3f) != 0) return vorbis_info_clear(&info), false;
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return vorbis_info_clear(&info), false;
  vorbis_comment tags;
  vorbis_comment_init(&tags);
  vorbis_comment_add_tag(&tags, "COMMENT", comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &tags, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  bool ended = false;
  WritePages(&stream, out, true, &ended);  // the headers stand on pages of their own
  constexpr size_t kChunk = 4096;
  const size_t frames = sound.Frames();
  // Runs until the end-of-stream page is written, not until the samples run out: once at reaches
  // frames, n is 0 and the encoder still has its last blocks and final page to emit.
  for (size_t at = 0; !ended;) {
    const size_t n = std::min(kChunk, frames - at);
    if (n > 0) {
      float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      // libvorbis takes one array per channel, so the interleaved frames are split apart here.
      for (size_t i = 0; i < n; i++)
        for (int c = 0; c < sound.channels; c++) buffer[c][i] = sound.samples[(at + i) * sound.channels + c];
      at += n;
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));  // 0: the end
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        WritePages(&stream, out, false, &ended);
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&tags);
  vorbis_info_clear(&info);
  return std::fclose(out) == 0;
}

bool WriteWav(const std::string &path, const Sound &sound) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const uint32_t bytes = static_cast<uint32_t>(sound.samples.size() * 2);
  const uint32_t frameBytes = static_cast<uint32_t>(sound.channels * 2);
  std::fputs("RIFF", out);
  // The RIFF size counts everything after this field: 36 header bytes (WAVE, the fmt chunk and the
  // data chunk's header) plus the sample data.
  Put(out, 36 + bytes, 4);
  std::fputs("WAVEfmt ", out);
  Put(out, 16, 4);
  // Format 1 is PCM; the byte rate is rate times frame size, which gives 44100 for the 22050 Hz
  // mono chime.
  Put(out, 1, 2), Put(out, sound.channels, 2), Put(out, sound.rate, 4), Put(out, sound.rate * frameBytes, 4);
  Put(out, frameBytes, 2), Put(out, 16, 2);
  std::fputs("data", out);
  Put(out, bytes, 4);
  for (float v : sound.samples) Put(out, static_cast<uint16_t>(Sample16(v)), 2);
  return std::fclose(out) == 0;
}

bool WriteMidi(const std::string &path, std::vector<MidiEvent> events, uint32_t endTick) {
  // The sort is stable, so events at one tick keep their given order, and a pan change pushed
  // before its note-on stays ahead of it.
  std::stable_sort(events.begin(), events.end(),
                   [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; });
  events.push_back({endTick, {0xFF, 0x2F, 0x00}, 3});
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000 us a quarter note
  uint32_t last = 0;
  for (const MidiEvent &e : events) {
    uint32_t delta = e.tick - last;
    last = e.tick;
    uint8_t bytes[4];
    int n = 0;
    // Variable-length delta: 7-bit groups are taken from the low end, all but the lowest are
    // flagged with 0x80, and they are pushed in reverse; 200 gives groups 0x48 and 0x81, written
    // as 81 48.
    bytes[n++] = delta & 0x7F;
    while ((delta >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (delta & 0x7F));
    while (n > 0) track.push_back(bytes[--n]);
    track.insert(track.end(), e.bytes, e.bytes + e.size);
  }
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  // Length 6, format 0, one track, then the ticks per quarter note in big-endian order; the track
  // chunk's tag follows directly.
  const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kMidiQuarter >> 8, kMidiQuarter & 0xFF,
                            'M', 'T', 'r', 'k'};
  std::fwrite(header, 1, sizeof header, out);
  const uint32_t size = static_cast<uint32_t>(track.size());
  const uint8_t length[] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                            static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  std::fwrite(length, 1, 4, out);
  std::fwrite(track.data(), 1, track.size(), out);
  return std::fclose(out) == 0;
}

bool WritePng(const std::string &path, const Image &image, bool alpha) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (alpha) return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
  std::vector<uint8_t> rgb;
  rgb.reserve(image.rgba.size() / 4 * 3);
  // Keeps R, G and B of each pixel: a 2-by-1 image's 8 bytes become 6.
  for (size_t i = 0; i < image.rgba.size(); i += 4) rgb.insert(rgb.end(), &image.rgba[i], &image.rgba[i] + 3);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}
