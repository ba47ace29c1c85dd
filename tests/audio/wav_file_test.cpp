// WAV images: chunks in any order and padded, a data chunk longer than the
// file, and the formats and shapes that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/wav_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Passing a claimed size other than the UINT32_MAX default lets a header disagree with its body.
// An odd body gets one pad byte that the size field does not count: "LIST" with three bytes takes
// 8 + 3 + 1 = 12 bytes.
Bytes Chunk(const char *id, const Bytes &body, uint32_t claimed = UINT32_MAX) {
  Bytes b(id, id + 4);
  Put32(b, claimed != UINT32_MAX ? claimed : static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}

// The body is 18 bytes with the trailing zero extension-size word and 16 without it, which moves
// every later chunk by two bytes.
Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool extra = true) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, 12345);  // a wrong byte rate, which the reader recomputes
  Put16(b, 7);      // and a wrong block alignment
  Put16(b, bits);
  if (extra) Put16(b, 0);
  return b;
}

// The RIFF size counts the form tag and all chunks but not its own 8-byte header.
Bytes Riff(const std::vector<Bytes> &chunks, const char *form = "WAVE") {
  Bytes body(form, form + 4);
  for (const Bytes &c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Ten bytes fill whole frames only for one-byte blocks, so with two 16-bit channels (4-byte
// blocks) two bytes are left over.
const Bytes kSamples{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Expected offsets trace the layout. For "plain", 12 bytes of RIFF header, 26 of fmt chunk and 8
// of data header put the samples at 46, and 10 bytes round down to 8. For "data longer than the
// file", the claimed 1000 shrinks to the 10 bytes present, then to 8 the same way.
TEST(WavFileTest, ChunksInAnyOrderAndPadded) {
  struct Case {
    const char *name;
    Bytes image;
    size_t dataOffset;
    uint32_t dataSize;
  } const cases[] = {
      {"plain", Riff({Chunk("fmt ", Format(1, 2, 22050, 16)), Chunk("data", kSamples)}), 46, 8},
      {"data first", Riff({Chunk("data", kSamples), Chunk("fmt ", Format(1, 1, 8000, 8))}), 20, 10},
      {"odd chunk before", Riff({Chunk("LIST", {1, 2, 3}), Chunk("fmt ", Format(1, 1, 8000, 16, false)),
                                 Chunk("data", kSamples)}),
       56, 10},
      {"data longer than the file", Riff({Chunk("fmt ", Format(1, 2, 44100, 16)), Chunk("data", kSamples, 1000)}), 46, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WaveImage wave;
    ASSERT_TRUE(ReadWave(c.image, &wave));
    EXPECT_EQ(wave.dataOffset, c.dataOffset);
    EXPECT_EQ(wave.dataSize, c.dataSize);
    // These two checks pass only if the reader replaced the planted 7 and 12345 with values
    // derived from channels, bits and rate.
    EXPECT_EQ(wave.format.blockAlign, wave.format.channels * wave.format.bitsPerSample / 8);
    EXPECT_EQ(wave.format.bytesPerSecond, wave.format.rate * wave.format.blockAlign);
  }
}

TEST(WavFileTest, RefusedImages) {
  const Bytes data = Chunk("data", kSamples);
  struct Case {
    const char *name;
    Bytes image;
  } const cases[] = {
      {"ADPCM", Riff({Chunk("fmt ", Format(2, 1, 8000, 4)), data})},
      {"float", Riff({Chunk("fmt ", Format(3, 1, 8000, 32)), data})},
      {"24-bit", Riff({Chunk("fmt ", Format(1, 1, 8000, 24)), data})},
      {"no channels", Riff({Chunk("fmt ", Format(1, 0, 8000, 16)), data})},
      {"six channels", Riff({Chunk("fmt ", Format(1, 6, 8000, 16)), data})},
      {"rate 0", Riff({Chunk("fmt ", Format(1, 1, 0, 16)), data})},
      {"no fmt", Riff({data})},
      {"no data", Riff({Chunk("fmt ", Format(1, 1, 8000, 16))})},
      {"short fmt", Riff({Chunk("fmt ", Bytes(10, 1)), data})},
      {"not WAVE", Riff({Chunk("fmt ", Format(1, 1, 8000, 16)), data}, "AVI ")},
      {"a chunk past the end hides the rest", Riff({Chunk("junk", {}, 0xFFFFFFF0), Chunk("fmt ", Format(1, 1, 8000, 16)), data})},
      {"cut in the header", Bytes{'R', 'I', 'F', 'F', 4, 0}},
      {"empty", Bytes{}},
  };
  // The junk chunk's huge size jumps past the fmt and data chunks, so the reader never sees them
  // and must refuse.
  for (const Case &c : cases) {
    WaveImage wave;
    EXPECT_FALSE(ReadWave(c.image, &wave)) << c.name;
  }
}

}  // namespace
