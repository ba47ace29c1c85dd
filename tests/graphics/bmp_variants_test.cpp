// BMP files as today's editors write them: longer info headers, bit field
// masks and run-length compression, assembled byte by byte with their
// expected pixels worked out by hand; and the files that must be refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/exp_file.h"
#include "graphics/image_files.h"
#include "graphics/plane.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

void Put(Bytes &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> 8 * i));
}

// A bitmap with a file header. Masks sit at offset 40 of a header that has
// room for them and right after a 40-byte one; the table holds 0x00RRGGBB.
Bytes MakeBmp(uint32_t headerSize, int32_t width, int32_t height, uint32_t bits, uint32_t compression,
              const Words &masks, const Words &table, const Bytes &pixels) {
  Bytes info;
  for (uint32_t word : {headerSize, uint32_t(width), uint32_t(height)}) Put(info, word, 4);
  Put(info, 1, 2);
  Put(info, bits, 2);
  for (uint32_t word : {compression, uint32_t(pixels.size()), 2835u, 2835u, uint32_t(table.size()), 0u})
    Put(info, word, 4);
  for (uint32_t mask : masks) Put(info, mask, 4);
  if (info.size() < headerSize) info.resize(headerSize);
  const uint32_t offset = uint32_t(14 + info.size() + 4 * table.size());
  Bytes out = {'B', 'M'};
  for (uint32_t word : {uint32_t(offset + pixels.size()), 0u, offset}) Put(out, word, 4);
  out.insert(out.end(), info.begin(), info.end());
  for (uint32_t entry : table) Put(out, entry, 4);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::unique_ptr<Plane> Decode(const Bytes &bytes) {
  ExpFile file;
  file.data = bytes;
  return ReadImage(file, ImageFormat::Bmp);
}

// The pixel's bytes, little-endian.
uint32_t Word(const Plane &plane, int32_t x, int32_t y) {
  uint32_t value = 0;
  for (int i = plane.BytesPerPixel() - 1; i >= 0; --i) value = value << 8 | plane.Row(y)[x * plane.BytesPerPixel() + i];
  return value;
}

// A 4- or 8-bit plane's indices as hex digits, top row first, rows split by '/'.
std::string Indices(const Plane &plane) {
  std::string out;
  for (int32_t y = 0; y < plane.height; ++y) {
    if (y > 0) out += '/';
    for (int32_t x = 0; x < plane.width; ++x) {
      const uint32_t index = plane.bitCount == 8 ? plane.Row(y)[x] : plane.Row(y)[x / 2] >> (x % 2 ? 0 : 4) & 15;
      out += "0123456789ABCDEF"[index & 15];
    }
  }
  return out;
}

TEST(BmpHeaders, LongerHeadersLoadLikeTheClassicOne) {
  // 2 x 2 at 24 bits (rows padded to 8 bytes), and 3 x 1 at 8 bits with a
  // table, which must be read after the whole header.
  const Bytes truecolor = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  const Words table = {0x102030, 0x405060, 0x708090};
  for (uint32_t size : {52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(size);
    const auto rgb = Decode(MakeBmp(size, 2, 2, 24, 0, {}, {}, truecolor));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->bitCount, 24);
    EXPECT_EQ(Word(*rgb, 0, 0), 0x090807u);  // the top row is stored last
    EXPECT_EQ(Word(*rgb, 1, 1), 0x060504u);
    const auto classic = Decode(MakeBmp(40, 3, 1, 8, 0, {}, table, {2, 0, 1, 0}));
    const auto longer = Decode(MakeBmp(size, 3, 1, 8, 0, {}, table, {2, 0, 1, 0}));
    ASSERT_NE(classic, nullptr);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->colors, 3);
    EXPECT_EQ(Indices(*longer), "201");
    EXPECT_EQ(Bytes(longer->ColorTable(), longer->ColorTable() + 12),
              Bytes({0x30, 0x20, 0x10, 0, 0x60, 0x50, 0x40, 0, 0x90, 0x80, 0x70, 0}));
    EXPECT_EQ(Bytes(classic->ColorTable(), classic->ColorTable() + 12),
              Bytes(longer->ColorTable(), longer->ColorTable() + 12));
  }
}

TEST(BmpBitFields, MasksGiveThePlaneLayout) {
  // One row of pixels in, the plane's pixels out: X1R5G5B5 at 16 bits,
  // bytes blue, green, red, alpha at 32.
  const Words rgb565 = {0xF800, 0x07E0, 0x001F};
  const Words rgb555 = {0x7C00, 0x03E0, 0x001F};
  struct Case {
    const char *name;
    uint32_t headerSize, bits, compression;
    Words masks, in, out;
  } cases[] = {
      // Red, green, grey 16/32/16 and green 2 of 63 (0.98 of 31).
      {"5-6-5", 40, 16, 3, rgb565, {0xF800, 0x07E0, 0x8410, 0x0040}, {0x7C00, 0x03E0, 0x4210, 0x0020}},
      {"5-6-5 in a V5 header", 124, 16, 3, rgb565, {0x001F, 0xFFFF}, {0x001F, 0x7FFF}},
      {"5-5-5 as stored", 40, 16, 3, rgb555, {0xFFFF, 0x1234}, {0xFFFF, 0x1234}},
      {"1-5-5-5 as stored", 108, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x8001}, {0x8001}},
      // Green 15 of 15, blue 8 of 15 (16.5 of 31, rounded up).
      {"4-4-4-4", 108, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0xF0F8}, {0x03F1}},
      {"uncompressed ignores masks", 124, 16, 0, rgb565, {0xF800}, {0xF800}},
      {"RGBA order", 124, 32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {0x11223344}, {0x44112233}},
      {"BGR high, no alpha", 40, 32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000}, {0x11223344}, {0xFF332211}},
      // Alpha 3 of 3, red 1023 of 1023, green 512 of 1023 (127.6 of 255).
      {"2-10-10-10", 40, 32, 6, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, {0xFFF80000}, {0xFFFF8000}},
      {"BGRX as stored", 40, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {0x7F102030}, {0x7F102030}},
      {"BGRA as stored", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x80102030}, {0x80102030}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pixels;
    for (uint32_t word : c.in) Put(pixels, word, int(c.bits / 8));
    pixels.resize((pixels.size() + 3) / 4 * 4);
    const auto plane = Decode(MakeBmp(c.headerSize, int32_t(c.in.size()), 1, c.bits, c.compression, c.masks, {}, pixels));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->bitCount, int32_t(c.bits));
    for (size_t x = 0; x < c.out.size(); ++x) EXPECT_EQ(Word(*plane, int32_t(x), 0), c.out[x]) << x;
  }
}

TEST(BmpBitFields, FfmpegFilesLoad) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  TempFolder temp("tamris-bmp");
  const std::string path = (temp.path() / "colour.bmp").string();
  for (auto [colour, word] : {std::pair{"0xFF0000", 0x7C00u}, std::pair{"0x00FF00", 0x03E0u}}) {
    SCOPED_TRACE(colour);
    const std::string command = std::string("ffmpeg -v error -y -f lavfi -i color=c=") + colour +
                                ":s=4x2 -frames:v 1 -pix_fmt rgb565le '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 34u);
    ASSERT_EQ(bytes[30], 3);  // bit fields, not the plain 5-5-5 layout
    const auto plane = Decode(bytes);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->bitCount, 16);
    EXPECT_EQ(plane->width, 4);
    EXPECT_EQ(plane->height, 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Word(*plane, x, y), word) << x << "," << y;
  }
}

TEST(BmpRle, StreamsDecode) {
  const Words table(16, 0x123456);
  // RLE8, 6 x 4, rows bottom first: a run of 5s and an absolute run padded
  // to 16 bits; a run of 7s, then a delta of 2 right and 1 up to a 9; an
  // absolute run of four; end of bitmap.
  const Bytes rle8 = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 7, 0, 2, 2, 1, 1, 9, 0, 0, 0, 4, 10, 11, 12, 13, 0, 1};
  const auto eight = Decode(MakeBmp(40, 6, 4, 8, 1, {}, table, rle8));
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->bitCount, 8);
  EXPECT_EQ(eight->colors, 16);
  EXPECT_EQ(Indices(*eight), "ABCD00/000090/770000/555123");
  // RLE4, 7 x 2: a run alternating A and B, an absolute run starting on an
  // odd pixel; five pixels in three bytes and a pad, a run from an odd pixel.
  const Bytes rle4 = {3, 0xAB, 0, 4, 0x12, 0x34, 0, 0, 0, 5, 0x56, 0x78, 0x90, 0, 2, 0xCD, 0, 1};
  const auto four = Decode(MakeBmp(40, 7, 2, 4, 2, {}, table, rle4));
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->bitCount, 4);
  EXPECT_EQ(Indices(*four), "56789CD/ABA1234");
  EXPECT_EQ(four->ColorTable()[2], 0x12);
}

TEST(BmpRle, HostileStreamsAreClippedOrRefused) {
  struct Case {
    const char *name;
    int32_t width, height;
    uint32_t bits, compression;
    Bytes stream;
    const char *indices;  // null: refused
  } cases[] = {
      {"run past the row end", 4, 2, 8, 1, {6, 3, 0, 0, 1, 4, 0, 1}, "4000/3333"},
      {"absolute run past the row end", 4, 2, 8, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, "0000/1234"},
      {"RLE4 run past the row end", 3, 1, 4, 2, {5, 0x12, 0, 1}, "121"},
      {"delta past the row end", 4, 2, 8, 1, {0, 2, 9, 0, 1, 5, 0, 0, 1, 6, 0, 1}, "6000/0000"},
      {"delta past the last row", 4, 2, 8, 1, {1, 7, 0, 2, 1, 5, 1, 8, 0, 1}, "0000/7000"},
      {"absolute run past the data", 4, 2, 8, 1, {1, 2, 0, 8, 1, 2}, "0000/2000"},
      {"delta past the data", 4, 2, 8, 1, {1, 2, 0, 2, 5}, "0000/2000"},
      {"no end marker", 4, 2, 8, 1, {2, 3, 0, 0, 2, 4}, "4400/3300"},
      {"top-down", 4, -2, 8, 1, {1, 1, 0, 1}, nullptr},
      {"no pixel set", 4, 2, 8, 1, {0, 0, 0, 1, 5, 5}, nullptr},
      {"RLE8 at 4 bits", 4, 2, 4, 1, {1, 1, 0, 1}, nullptr},
      {"RLE4 at 8 bits", 4, 2, 8, 2, {1, 1, 0, 1}, nullptr},
      {"more pixels than 255 per byte", 255 * 8 + 1, 1, 8, 1, {255, 1, 255, 1, 255, 1, 255, 1}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto plane = Decode(MakeBmp(40, c.width, c.height, c.bits, c.compression, {}, Words(16), c.stream));
    if (c.indices == nullptr) {
      EXPECT_EQ(plane, nullptr);
      continue;
    }
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(Indices(*plane), c.indices);
  }
  // 255 pixels per byte is the limit itself.
  EXPECT_NE(Decode(MakeBmp(40, 255 * 8, 1, 8, 1, {}, Words(16), {255, 1, 255, 1, 255, 1, 255, 1})), nullptr);
}

// Bit fields at 24 or 8 bits mean nothing: the pixels (and the colour table
// right after the header) load as they always have.
TEST(BmpBitFields, OtherDepthsLoadAsPlainPixels) {
  const auto rgb = Decode(MakeBmp(40, 1, 1, 24, 3, {}, {}, {1, 2, 3, 0}));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(Word(*rgb, 0, 0), 0x030201u);
  const auto indexed = Decode(MakeBmp(40, 4, 1, 8, 3, {}, {0x112233, 0x445566}, {1, 0, 1, 1}));
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(Word(*indexed, 0, 0), 1u);
  EXPECT_EQ(indexed->ColorTable()[4], 0x66);
}

TEST(BmpRefusals, MasksAndHeadersTheReaderCannotUse) {
  const Bytes two16 = {1, 2, 3, 4};
  const Bytes one32 = {1, 2, 3, 4};
  Bytes cutMasks = MakeBmp(40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, two16);
  cutMasks.resize(14 + 40 + 6);
  const struct {
    const char *name;
    Bytes file;
  } cases[] = {
      {"zero red mask", MakeBmp(40, 2, 1, 16, 3, {0, 0x07E0, 0x001F}, {}, two16)},
      {"overlapping masks", MakeBmp(40, 2, 1, 16, 3, {0xF800, 0x0FE0, 0x001F}, {}, two16)},
      {"alpha on green", MakeBmp(108, 1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF00}, {}, one32)},
      {"broken run of bits", MakeBmp(40, 2, 1, 16, 3, {0xF00F, 0x07E0, 0x0010}, {}, two16)},
      {"mask past 16 bits", MakeBmp(40, 2, 1, 16, 3, {0x1F0000, 0x07E0, 0x001F}, {}, two16)},
      {"masks cut off", cutMasks},
      {"header of 64 bytes", MakeBmp(64, 1, 1, 24, 0, {}, {}, one32)},
      {"header of 200 bytes", MakeBmp(200, 1, 1, 24, 0, {}, {}, one32)},
      {"header of 16 bytes", MakeBmp(16, 1, 1, 24, 0, {}, {}, one32)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.file), nullptr);
  }
}

}  // namespace
