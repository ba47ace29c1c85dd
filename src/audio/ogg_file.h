// Ogg Vorbis sounds as the sound channels play them: a file image in memory
// decoded by libvorbisfile into 16-bit PCM in the format of its first
// logical stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// The libvorbisfile state, kept out of this header.
struct OggStream;

// The checksum of an Ogg page: the CRC-32 with polynomial 0x04C11DB7, bits
// taken from the highest, of the whole page with its checksum field zero.
uint32_t OggPageChecksum(std::span<const uint8_t> page);

// An Ogg Vorbis decoder reading a file image in memory. The image belongs to
// the caller and must outlive the decoder. Open and Comment run on one
// thread, Read and SeekFrame on another (one at a time); the format and the
// comment are taken at Open, so reading them never touches the decoding.
class OggDecoder {
 public:
  OggDecoder();
  ~OggDecoder();
  OggDecoder(const OggDecoder &) = delete;
  OggDecoder &operator=(const OggDecoder &) = delete;

  // False (and closed) unless the image starts with an Ogg page and its first
  // logical stream is Vorbis in one or two channels, holds sound and can be
  // decoded. A chain plays on as long as its streams do so too in the first
  // one's channels and rate: the first that does not ends the sound. So does
  // the first page that is damaged, cut or not where it should be, or that
  // belongs to another logical stream mixed in.
  bool Open(std::span<const uint8_t> image);

  int32_t channels() const { return channels_; }
  int32_t rate() const { return rate_; }
  // Sample frames up to the end of the sound, as the granule positions of the
  // file claim them: a hostile file may claim far more than it holds.
  int64_t totalFrames() const { return totalFrames_; }

  // Fills dest with len bytes of 16-bit signed little-endian interleaved PCM
  // and returns how many came from the sound; the rest are zeros. It reads
  // whole frames only, so a part frame at the end of dest is always zeros.
  // After the end (the sound ran out, or libvorbisfile kept failing without
  // giving a sample) every read gives 0 until a seek succeeds.
  uint32_t Read(uint8_t *dest, uint32_t len);
  // Moves to a frame in [0, totalFrames()]. A failed seek leaves the decoder
  // at its end.
  bool SeekFrame(int64_t frame);

  // The text after "COMMENT=" (case-sensitive) of the first stream's first
  // such comment, at most 255 bytes and cut at a NUL; false and empty when
  // there is none.
  bool Comment(std::string *text) const;

 private:
  void Close();

  std::unique_ptr<OggStream> stream_;
  int32_t channels_ = 0, rate_ = 0;
  int64_t totalFrames_ = 0;
  std::optional<std::string> comment_;
};
