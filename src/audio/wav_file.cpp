// The RIFF walk: chunk headers are read only where eight bytes remain, and
// every size is checked against what is left, so no image can make it read
// outside itself.
#include "audio/wav_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kPcm = 1;

uint32_t Word32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Word16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Playable(const WaveFormat &f) {
  return f.tag == kPcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) && (f.channels == 1 || f.channels == 2) &&
         f.rate > 0;
}

}  // namespace

bool ReadWave(std::span<const uint8_t> image, WaveImage *wave) {
  if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(image.data() + 8, "WAVE", 4) != 0)
    return false;
  // The RIFF size may be wrong either way; the image bounds the walk.
  const size_t end = std::min<size_t>(image.size(), size_t{Word32(image.data() + 4)} + 8);
  bool haveFormat = false, haveData = false;
  WaveFormat format{};
  size_t dataOffset = 0, dataSize = 0;
  for (size_t at = 12; at + 8 <= end && !(haveFormat && haveData);) {
    const uint8_t *header = image.data() + at;
    const size_t size = Word32(header + 4), body = at + 8, left = end - body;
    if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
      if (size < 16 || left < 16) return false;
      const uint8_t *f = image.data() + body;
      format = {Word16(f), Word16(f + 2), Word32(f + 4), Word32(f + 8), Word16(f + 12), Word16(f + 14),
                static_cast<uint16_t>(size >= 18 && left >= 18 ? Word16(f + 16) : 0)};
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
      dataOffset = body;
      dataSize = std::min(size, left);
      haveData = true;
    }
    if (size > left) break;
    at = body + size + (size & 1);
  }
  if (!haveFormat || !haveData || !Playable(format)) return false;
  format.blockAlign = static_cast<uint16_t>(format.channels * format.bitsPerSample / 8);
  format.bytesPerSecond = format.rate * format.blockAlign;
  *wave = {format, dataOffset, static_cast<uint32_t>(std::min<size_t>(dataSize, UINT32_MAX) / format.blockAlign * format.blockAlign)};
  return true;
}
