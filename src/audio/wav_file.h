// PCM WAV images as the sound channels play them: the RIFF WAVE chunks
// found in a file image, whatever their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The format record of a WAV file (18 bytes in the file; files with a
// 16-byte record have no extra size).
struct WaveFormat {
  uint16_t tag;  // 1: PCM
  uint16_t channels;
  uint32_t rate;
  uint32_t bytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

struct WaveImage {
  WaveFormat format;
  size_t dataOffset;  // the first PCM byte in the image
  uint32_t dataSize;  // whole frames only
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE image; chunks of odd
// size are followed by a pad byte. False unless both are there and the
// format is PCM of 8 or 16 bits, one or two channels and a rate above 0. A
// data chunk that claims more than the image holds is cut to what it holds;
// the block alignment and bytes a second are those of the format, whatever
// the file says.
bool ReadWave(std::span<const uint8_t> image, WaveImage *wave);
