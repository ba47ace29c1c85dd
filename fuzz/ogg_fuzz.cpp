// Arbitrary bytes as an Ogg Vorbis image: opened or not, and when opened,
// read to the end in pieces small and big, seeked and asked for its comment;
// every read gives whole frames followed by zeros, and every call returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/ogg_file.h"

namespace {

// The page checksums are made right first, so that mutations reach the
// Vorbis packets instead of ending at the check of the page.
void SealPages(std::vector<uint8_t> &image) {
  for (size_t at = 0; at + 27 <= image.size() && std::memcmp(&image[at], "OggS", 4) == 0;) {
    const size_t segments = image[at + 26];
    if (at + 27 + segments > image.size()) return;
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; i++) size += image[at + 27 + i];
    if (at + size > image.size()) return;
    const uint32_t crc = OggPageChecksum({&image[at], size});
    for (int i = 0; i < 4; i++) image[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    at += size;
  }
}

// Reads one piece and checks it; the bytes that came from the sound.
uint32_t ReadChecked(OggDecoder &decoder, std::vector<uint8_t> &buffer, uint32_t len) {
  std::fill_n(buffer.begin(), len, 0xAA);
  const uint32_t got = decoder.Read(buffer.data(), len);
  if (got > len || got % (decoder.channels() * 2) != 0) abort();
  if (std::any_of(buffer.begin() + got, buffer.begin() + len, [](uint8_t b) { return b != 0; })) abort();
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  SealPages(image);
  OggDecoder decoder;
  if (!decoder.Open(image)) return 0;
  if (decoder.channels() < 1 || decoder.channels() > 2 || decoder.rate() < 1 || decoder.totalFrames() < 0) abort();
  std::string text;
  if (decoder.Comment(&text) ? text.size() > 255 : !text.empty()) abort();

  constexpr uint32_t kPieces[] = {7, 4096, 5, 65536, 1000};
  std::vector<uint8_t> buffer(65536);
  for (size_t i = 0; ReadChecked(decoder, buffer, kPieces[i % std::size(kPieces)]) != 0; i++) {
  }
  const int64_t total = decoder.totalFrames();
  for (int64_t frame : {total / 2, int64_t{0}, total}) {
    if (decoder.SeekFrame(frame)) ReadChecked(decoder, buffer, 4096);
  }
  if (total < INT64_MAX && decoder.SeekFrame(total + 1)) abort();
  return 0;
}
