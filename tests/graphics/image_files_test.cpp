// Image files: planes saved as BMP, PNG and JPEG and loaded back, files made
// by other writers, broken files, and the slot rules of gload and gsave.
#include "graphics/image_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h uses FILE and size_t without declaring them.
#include <jpeglib.h>

#include "files/exp_file.h"
#include "files/fast_file.h"
#include "files/pack_files.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "platform/path_resolver.h"
#include "script_memory_test.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian builders and readers, used to write and patch BMP header fields byte by byte.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }
uint32_t Get32(const Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Set32(Bytes &b, size_t at, uint32_t v) { std::copy_n(Le32(v).begin(), 4, b.begin() + at); }

// The raw pixel: a palette index, or the pixel's bytes little-endian.
uint32_t RawPixel(const Plane &plane, int32_t x, int32_t y) {
  // Pixels below 8 bits are packed from the high bit down: at 4 bits, x = 0 shifts by 4 to reach
  // the high nibble and x = 1 shifts by 0 for the low one.
  const uint8_t *row = plane.Row(y);
  if (plane.bitCount < 8) {
    const int bit = x * plane.bitCount;
    return (row[bit / 8] >> (8 - plane.bitCount - bit % 8)) & ((1 << plane.bitCount) - 1);
  }
  uint32_t value = 0;
  // The pixel's last byte becomes the highest, so 24-bit bytes B, G, R read as 0xRRGGBB.
  for (int i = plane.BytesPerPixel() - 1; i >= 0; --i) value = value << 8 | row[x * plane.BytesPerPixel() + i];
  return value;
}

// The pixel as 0xAARRGGBB: palette planes through their table, 16 bits
// widened as getpixel does, alpha 255 below 32 bits.
uint32_t Argb(const Plane &plane, int32_t x, int32_t y) {
  const uint32_t raw = RawPixel(plane, x, y);
  if (plane.bitCount <= 8) {
    // Table entries are four bytes: blue, green, red and one unused.
    const uint8_t *e = plane.ColorTable() + 4 * raw;
    return 0xFF000000u | e[2] << 16 | e[1] << 8 | e[0];
  }
  if (plane.bitCount == 16) {
    auto wide = [&](int shift) {
      uint32_t c = (raw >> shift) & 31;
      // Repeating the top bits in the low ones stretches 0..31 to 0..255: 31 gives 255 and 16
      // gives 132.
      return c << 3 | c >> 2;
    };
    return 0xFF000000u | wide(10) << 16 | wide(5) << 8 | wide(0);
  }
  // 32-bit pixels keep their own top byte as alpha; 24-bit pixels get 255.
  return plane.bitCount == 32 ? raw : 0xFF000000u | raw;
}

void ExpectSamePixels(const Plane &original, const Plane &loaded, int32_t left = 0, int32_t top = 0) {
  // The loaded plane's size drives the loop and (left, top) shifts into the original, so a saved
  // sub-rectangle is compared with the window it was cut from.
  for (int32_t y = 0; y < loaded.height; ++y)
    for (int32_t x = 0; x < loaded.width; ++x)
      ASSERT_EQ(RawPixel(loaded, x, y), RawPixel(original, left + x, top + y)) << x << "," << y;
}

void ExpectSameColors(const Plane &original, const Plane &loaded, int32_t left = 0, int32_t top = 0) {
  // Colours rather than raw values, for loads whose depth or table differs from the original's.
  for (int32_t y = 0; y < loaded.height; ++y)
    for (int32_t x = 0; x < loaded.width; ++x)
      ASSERT_EQ(Argb(loaded, x, y), Argb(original, left + x, top + y)) << x << "," << y;
}

// A plane whose every byte differs from its neighbours, with a colour
// table of its own.
std::unique_ptr<Plane> NoisePlane(int32_t width, int32_t height, int32_t bits) {
  auto plane = CreatePlane(width, height, bits);
  // The bytes of a row that hold pixels, with a partial byte rounded up: 13 pixels at 4 bits use
  // 7, and the padding after them is left alone. Bytes along a row differ by 31 modulo 256 and
  // rows by 17, so no two neighbours match.
  const int32_t used = (width * bits + 7) / 8;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t i = 0; i < used; ++i) plane->Row(y)[i] = static_cast<uint8_t>(i * 31 + y * 17 + 5);
  // Only planes with a colour table have colours to fill.
  for (int32_t i = 0; i < plane->colors; ++i) {
    uint8_t *e = plane->ColorTable() + 4 * i;
    e[0] = uint8_t(i * 3), e[1] = uint8_t(i * 5 + 1), e[2] = uint8_t(i * 7 + 2);
  }
  return plane;
}

// Smooth colours, as photographs have (JPEG's territory); palette planes get
// a grey ramp.
std::unique_ptr<Plane> GradientPlane(int32_t width, int32_t height, int32_t bits) {
  auto plane = CreatePlane(width, height, bits);
  // Entry i holds i in its blue, green and red bytes, a grey ramp.
  for (int32_t i = 0; i < plane->colors; ++i) std::memset(plane->ColorTable() + 4 * i, i, 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Over the 24 by 16 plane the JPEG test uses, red runs from 40 to 178, green from 200 down
      // to 125 and blue from 90 to 168, all within a byte.
      const uint32_t r = 40 + x * 6, g = 200 - y * 5, b = 90 + (x + y) * 2;
      uint8_t *p = plane->PixelAddress(x, y);
      if (bits == 8) *p = static_cast<uint8_t>((x + y) * 4 + 20);
      if (bits == 16) {
        // The colour goes in as 0xRRGGBB, and the 16-bit result is stored low byte first.
        const uint32_t v = PackRgb15(r << 16 | g << 8 | b);
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
      }
      if (bits >= 24) p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
      if (bits == 32) p[3] = uint8_t(x * 9);
    }
  }
  return plane;
}

std::unique_ptr<Plane> Decode(const Bytes &bytes, ImageFormat format) {
  // Decodes straight from memory through an ExpFile, with no file system or slot involved.
  ExpFile file;
  file.data = bytes;
  return ReadImage(file, format);
}

// A PNG from samples (one per channel, row after row), written by libpng.
struct PngSpec {
  // samples holds one value per channel at the file's depth, row after row; MakePng derives the
  // channel count from its size.
  uint32_t width = 5, height = 3;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;
  std::vector<png_byte> transAlpha;  // palette files
  png_color_16 transColor{};         // grey and RGB files
  bool transparent = false;
};

Bytes MakePng(const PngSpec &s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng writes through this callback into out, and the flush callback has nothing to do.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto *o = static_cast<Bytes *>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (s.transparent) {
    png_set_tRNS(png, info, s.transAlpha.empty() ? nullptr : s.transAlpha.data(), int(s.transAlpha.size()),
                 &s.transColor);
  }
  png_write_info(png, info);
  // Channels come from the sample count, so samples must hold width times height times channels
  // values.
  const size_t channels = s.samples.size() / (s.width * s.height);
  // Rows start zeroed because samples under 8 bits are ORed into place.
  std::vector<Bytes> rows(s.height, Bytes(png_get_rowbytes(png, info), 0));
  std::vector<png_bytep> pointers;
  for (uint32_t y = 0; y < s.height; ++y) {
    for (size_t i = 0; i < s.width * channels; ++i) {
      const uint16_t v = s.samples[y * s.width * channels + i];
      if (s.depth == 16) {
        // 16-bit samples are stored high byte first, as PNG requires.
        rows[y][2 * i] = uint8_t(v >> 8), rows[y][2 * i + 1] = uint8_t(v);
      } else {
        const size_t bit = i * s.depth;
        // Smaller samples pack from the high bit: at depth 2, the second sample of a row lands in
        // bits 5 and 4 of byte 0.
        rows[y][bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
      }
    }
    pointers.push_back(rows[y].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A JPEG of one colour, or of a grey gradient, written by libjpeg.
Bytes MakeJpeg(uint32_t width, uint32_t height, J_COLOR_SPACE space, std::vector<JSAMPLE> pixel) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  // The size of pixel sets the component count and every pixel repeats it, except in grey files,
  // where each pixel's one byte becomes (x + y) times 4.
  info.input_components = static_cast<int>(pixel.size());
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> line(width * pixel.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      std::copy(pixel.begin(), pixel.end(), line.begin() + x * pixel.size());
      if (space == JCS_GRAYSCALE) line[x] = static_cast<JSAMPLE>((x + y) * 4);
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // jpeg_mem_dest allocated the buffer itself, so it is copied into out and then released with
  // free.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

// The bytes after the first marker of this kind (its length first).
size_t FindMarker(const Bytes &jpeg, uint8_t marker) {
  // The search starts past the start-of-image marker, so 0 can only mean the marker is missing;
  // the result is where the segment's two length bytes begin.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i + 2;
  return 0;
}

// A 4 x 2 8-bit bitmap of four colours: file header, 40-byte header, table
// and pixels, 78 bytes.
Bytes SmallBmp(bool fileHeader = true) {
  // The file header gives the total size, 78, and the pixel offset, 70, which is 14 plus 40 header
  // bytes plus a 16-byte table.
  Bytes out;
  if (fileHeader) {
    out = {'B', 'M'};
    Append(out, Le32(78));
    Append(out, Le32(0));
    Append(out, Le32(70));
  }
  // Header size 40, width 4 and height 2; a positive height means rows run bottom-up.
  for (uint32_t word : {40u, 4u, 2u}) Append(out, Le32(word));
  Append(out, Le16(1));
  Append(out, Le16(8));
  // No compression, 8 bytes of pixels, two zero resolutions, and 4 colours used and 4 important.
  for (uint32_t word : {0u, 8u, 0u, 0u, 4u, 4u}) Append(out, Le32(word));
  // Four entries in blue, green, red, unused order: black, blue, green and red.
  Append(out, {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0});
  Append(out, {0, 1, 2, 3, 3, 2, 1, 0});  // bottom row first
  return out;
}

class ImageFilesTest : public ScriptMemoryTest {
 protected:
  // Planes are released before and after each test, so every slot starts empty.
  void SetUp() override {
    ForgetAllFolders();
    SetFileSources(3);
    BuildBlendTables();
    BindGraphicsBuiltins();
    ReleaseAllPlanes();
  }
  void TearDown() override {
    ReleaseAllPlanes();
    ForgetAllFolders();
    SetFileSources(1);
    ScriptMemoryTest::TearDown();
  }

  static void PutFile(const std::string &path, const Bytes &data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
  }
  static Bytes FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // The slot is either a number or an arena address through which gload writes the number it
  // chose; the path goes in as an arena string.
  uint32_t Load(uint32_t slot, const std::string &path) { return CallBuiltin(BI_gload, {slot, Str(path)}); }
  uint32_t Save(const std::string &path, int32_t number, const PlaneRect *rect = nullptr) {
    uint32_t address = 0;
    if (rect != nullptr) {
      // The rectangle goes by address; without one, address 0 is passed, which saves the whole
      // plane.
      address = Keep(ArenaAlloc(sizeof *rect, false));
      ArenaStore(address, *rect);
    }
    return CallBuiltin(BI_gsave, {Str(path), static_cast<uint32_t>(number), address});
  }
  // The plane saved from slot 1 and loaded back into slot 2; null when
  // either step failed.
  const Plane *RoundTrip(std::unique_ptr<Plane> plane, const std::string &path, const PlaneRect *rect = nullptr) {
    // Slot 1 keeps the original, so callers can compare it with the loaded plane.
    PlacePlane(1, std::move(plane));
    if (Save(path, 1, rect) != 1 || Load(2, path) != 1) return nullptr;
    return FindPlane(2);
  }

  // Files are written and read by bare relative names while this folder exists.
  TempFolder temp_{"tamris-images", TempFolder::kCurrent};
};

TEST_F(ImageFilesTest, BmpKeepsEveryDepthExactly) {
  for (int32_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const Plane *loaded = RoundTrip(NoisePlane(13, 5, bits), "noise.bmp");
    ASSERT_NE(loaded, nullptr);
    const Plane &original = *FindPlane(1);
    EXPECT_EQ(loaded->width, 13);
    EXPECT_EQ(loaded->height, 5);
    EXPECT_EQ(loaded->bitCount, bits);
    ASSERT_EQ(loaded->colors, original.colors);
    EXPECT_EQ(std::memcmp(loaded->ColorTable(), original.ColorTable(), 4 * original.colors), 0);
    ExpectSamePixels(original, *loaded);
    // A loaded plane takes the path it was read from as its name.
    EXPECT_EQ(loaded->name, "noise.bmp");
  }
}

TEST_F(ImageFilesTest, BmpFileHasTheClassicHeaders) {
  const PlaneRect rect{2, 1, 15, 6};  // 13 x 5 of a larger plane
  ASSERT_NE(RoundTrip(NoisePlane(20, 8, 8), "part.bmp", &rect), nullptr);
  const Bytes file = FileBytes("part.bmp");
  // The 14- and 40-byte headers are followed by a full 256-entry table, and each 13-byte row is
  // padded to 16, a multiple of 4.
  const uint32_t offset = 54 + 4 * 256, padded = 16;
  ASSERT_EQ(file.size(), offset + 5 * padded);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // Header words from byte 2: file size, reserved, pixel offset, header size, width 13, height 5,
  // planes 1 and 8 bits in one word, no compression, 80 pixel bytes, two zero resolutions, and 256
  // colours used and important.
  const uint32_t expected[] = {uint32_t(file.size()), 0, offset, 40, 13, 5, 1 | 8 << 16, 0, 5 * padded, 0, 0, 256, 256};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(Get32(file, 2 + 4 * i), expected[i]) << i;
  // The rectangle's bottom row comes first, padded with zeros.
  const Plane &original = *FindPlane(1);
  // The rectangle's last row is row 5, since its bottom of 6 is exclusive, and it starts at column
  // 2.
  EXPECT_EQ(std::memcmp(&file[offset], original.Row(5) + 2, 13), 0);
  // Bytes 13 to 15 of the first row are its padding, read as the top three bytes of the word at
  // 12.
  EXPECT_EQ(Get32(file, offset + 12) >> 8, 0u);
  ExpectSamePixels(original, *FindPlane(2), 2, 1);
}

TEST_F(ImageFilesTest, SavedRectanglesAreCutToThePlane) {
  struct Case {
    int32_t bits;
    PlaneRect rect;
    const char *path;
    int32_t width, height;  // 0: refused
  } cases[] = {
      {8, {-5, -5, 4, 3}, "a.bmp", 4, 3}, {24, {10, 2, 99, 99}, "a.png", 3, 3}, {8, {13, 0, 20, 5}, "a.bmp", 0, 0},
      {8, {4, 4, 2, 5}, "a.png", 0, 0},   {4, {3, 0, 9, 2}, "a.bmp", 0, 0},     {4, {2, 0, 9, 2}, "a.bmp", 7, 2},
      {1, {5, 1, 13, 5}, "a.bmp", 0, 0},  {1, {8, 1, 13, 5}, "a.bmp", 5, 4},    {4, {3, 0, 9, 2}, "a.png", 6, 2},
      {1, {5, 1, 13, 5}, "a.jpg", 8, 4},
  };
  // Rectangles are cut to the 13 by 5 plane: -5, -5, 4, 3 keeps 4 by 3 and 10, 2, 99, 99 keeps 3
  // by 3, while an empty result or a right edge left of the left edge is refused. Below 8 bits,
  // BMP also refuses a left edge inside a byte (4 bits at 3, 1 bit at 5) but takes 2 and 8, while
  // PNG and JPEG accept such edges.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.path << ", left " << c.rect.left);
    ReleaseAllPlanes();
    const Plane *loaded = RoundTrip(NoisePlane(13, 5, c.bits), c.path, &c.rect);
    if (c.width == 0) {
      EXPECT_EQ(loaded, nullptr);
      continue;
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, c.width);
    EXPECT_EQ(loaded->height, c.height);
    // JPEG is lossy, so only the other formats have their colours compared, starting from the cut
    // rectangle's top-left corner.
    if (ImageFormatOf(c.path) != ImageFormat::Jpeg)
      ExpectSameColors(*FindPlane(1), *loaded, std::max(c.rect.left, 0), std::max(c.rect.top, 0));
  }
}

TEST_F(ImageFilesTest, PngKeepsColoursAndWidensWhatItCannotStore) {
  struct Case {
    int32_t bits, loadedBits, colorType;
  } cases[] = {{1, 8, 3}, {4, 8, 3}, {8, 8, 3}, {16, 24, 2}, {24, 24, 2}, {32, 32, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    const Plane *loaded = RoundTrip(NoisePlane(13, 5, c.bits), "noise.png");
    ASSERT_NE(loaded, nullptr);
    const Bytes file = FileBytes("noise.png");
    // Byte 24 of a PNG is the IHDR bit depth and byte 25 the colour type: palette planes are saved
    // as type 3, 16 and 24 bits as RGB type 2 and 32 bits as RGBA type 6, every case at depth 8.
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], c.colorType);
    EXPECT_EQ(loaded->bitCount, c.loadedBits);
    EXPECT_EQ(loaded->width, 13);
    EXPECT_EQ(loaded->height, 5);
    ExpectSameColors(*FindPlane(1), *loaded);
    // Palette planes load back as 8 bits with the same indices.
    if (c.bits <= 8) ExpectSamePixels(*FindPlane(1), *loaded);
  }
}

TEST_F(ImageFilesTest, JpegIsBaselineQuality100WithColoursInPlace) {
  // Even at quality 100 colour is subsampled, and the 5-bit steps of 16-bit
  // planes are edges that subsampling blurs most.
  struct Case {
    int32_t bits;
    uint32_t tolerance;
  } cases[] = {{8, 1}, {16, 9}, {24, 5}, {32, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    const Plane *loaded = RoundTrip(GradientPlane(24, 16, c.bits), "smooth.jpg");
    ASSERT_NE(loaded, nullptr);
    // Every JPEG loads as 24 bits, whatever depth was saved.
    EXPECT_EQ(loaded->bitCount, 24);
    ASSERT_EQ(loaded->width, 24);
    ASSERT_EQ(loaded->height, 16);
    const Plane &original = *FindPlane(1);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const uint32_t want = Argb(original, x, y), got = Argb(*loaded, x, y);
        for (int shift : {0, 8, 16}) {
          // Blue, green and red are each held to the depth's tolerance; alpha is not compared.
          const int delta = int((want >> shift) & 255) - int((got >> shift) & 255);
          ASSERT_LE(uint32_t(std::abs(delta)), c.tolerance) << x << "," << y << " channel " << shift;
        }
      }
    }
    const Bytes file = FileBytes("smooth.jpg");
    EXPECT_NE(FindMarker(file, 0xC0), 0u);  // baseline frame
    const size_t table = FindMarker(file, 0xDB);
    ASSERT_NE(table, 0u);
    // The table's entries come after its two length bytes and a precision and id byte; all 64 must
    // be 1.
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(file[table + 3 + i], 1) << i;
  }
}

TEST_F(ImageFilesTest, BmpHeaderVariantsLoad) {
  // A core header: 16-bit sizes and 3-byte colour entries; 4 bits, 3 x 2.
  Bytes core = {'B', 'M'};
  // File size 82 and pixel offset 74, which is 14 plus 12 header bytes plus 16 entries of 3 bytes.
  Append(core, Le32(14 + 12 + 48 + 8));
  Append(core, Le32(0));
  Append(core, Le32(14 + 12 + 48));
  Append(core, Le32(12));
  // Width 3, height 2, planes 1 and 4 bits, each a 16-bit field.
  for (uint32_t half : {3u, 2u, 1u, 4u}) Append(core, Le16(half));
  // Entry i is blue i, green 16 times i and red 7.
  for (int i = 0; i < 16; ++i) Append(core, {uint8_t(i), uint8_t(16 * i), 7});
  // Rows are padded to 4 bytes and stored bottom-up: the bottom row holds 1, 2, 3 and the top row
  // A, B, C.
  Append(core, {0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0});
  const auto plane = Decode(core, ImageFormat::Bmp);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->width, 3);
  EXPECT_EQ(plane->height, 2);
  EXPECT_EQ(plane->bitCount, 4);
  EXPECT_EQ(plane->colors, 16);
  EXPECT_EQ(RawPixel(*plane, 0, 0), 0xAu);
  EXPECT_EQ(RawPixel(*plane, 2, 1), 0x3u);
  // Pixel (1, 0) is index 11, whose entry is blue 11, green 176 and red 7.
  EXPECT_EQ(Argb(*plane, 1, 0), 0xFF07B00Bu);

  // The same bitmap without its file header, and stored top-down.
  const auto bare = Decode(SmallBmp(false), ImageFormat::Bmp);
  ASSERT_NE(bare, nullptr);
  // The file's first row, 0, 1, 2, 3, is the bottom one, so (1, 1) is index 1, blue; the top row,
  // 3, 2, 1, 0, gives index 2, green, at (1, 0).
  EXPECT_EQ(Argb(*bare, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(Argb(*bare, 1, 0), 0xFF00FF00u);
  Bytes topDown = SmallBmp();
  // A negative height at byte 22 makes the rows top-down, so the two colours swap.
  Set32(topDown, 22, uint32_t(-2));
  const auto flipped = Decode(topDown, ImageFormat::Bmp);
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(flipped->height, 2);
  EXPECT_EQ(Argb(*flipped, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(Argb(*flipped, 1, 1), 0xFF00FF00u);

  // A colour table in a bare 24-bit bitmap is skipped to reach the pixels.
  Bytes truecolor;
  // A 40-byte header for a 1 by 1, 24-bit bitmap with no compression and 2 colours used, then an
  // 8-byte table, then the pixel's B, G, R bytes and one byte of padding.
  for (uint32_t word : {40u, 1u, 1u, 1u | 24u << 16, 0u, 0u, 0u, 0u, 2u, 0u}) Append(truecolor, Le32(word));
  Append(truecolor, {9, 9, 9, 0, 8, 8, 8, 0, 0x30, 0x20, 0x10, 0});
  const auto rgb = Decode(truecolor, ImageFormat::Bmp);
  ASSERT_NE(rgb, nullptr);
  // A 24-bit plane does not keep the table.
  EXPECT_EQ(rgb->colors, 0);
  EXPECT_EQ(Argb(*rgb, 0, 0), 0xFF102030u);
}

TEST_F(ImageFilesTest, PngTransformationsGiveThePlaneDepthAndPalette) {
  struct Case {
    const char *name;
    int colorType, depth;
    bool transparent, interlaced;
    int32_t bits, colors;
  } cases[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false, 1, 2},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false, 8, 256},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false, 8, 256},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, true, 8, 256},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false, 8, 256},
      {"grey 4 tRNS", PNG_COLOR_TYPE_GRAY, 4, true, false, 32, 0},
      {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, true, false, 32, 0},
      {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 32, 0},
      {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, 32, 0},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false, 1, 2},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false, 8, 256},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, true, 8, 256},
      {"palette 2 tRNS", PNG_COLOR_TYPE_PALETTE, 2, true, false, 32, 0},
      {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, false, 32, 0},
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, true, 24, 0},
      {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, false, 24, 0},
      {"rgb 8 tRNS", PNG_COLOR_TYPE_RGB, 8, true, false, 32, 0},
      {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 32, 0},
      {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true, 32, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PngSpec s;
    s.colorType = c.colorType;
    s.depth = c.depth;
    s.interlaced = c.interlaced;
    s.transparent = c.transparent;
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : c.colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    // Palette files use at most 20 entries, so samples at depth 8 stay inside the table.
    const uint32_t levels = c.colorType == PNG_COLOR_TYPE_PALETTE ? std::min(1u << c.depth, 20u) : 1u << c.depth;
    for (uint32_t i = 0; i < s.width * s.height * channels; ++i)
      s.samples.push_back(static_cast<uint16_t>(c.depth == 16 ? i * 4099 : (i * 7 + 3) % levels));
    for (uint32_t i = 0; i < levels && c.colorType == PNG_COLOR_TYPE_PALETTE; ++i)
      s.palette.push_back({uint8_t(i * 12), uint8_t(255 - i * 9), uint8_t(i * 5 + 1)});
    // When the file is transparent, palette entries 0, 1 and 2 get alpha 0, 128 and 255.
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) s.transAlpha = {0, 128, 255};
    // The colour key is the first pixel's samples, with gray and red both taken from sample 0, so
    // in transparent grey and RGB files the first pixel is always clear.
    s.transColor = {0, s.samples[0], s.samples[1], s.samples[2], s.samples[0]};

    // What each pixel should come out as.
    auto expected = [&](uint32_t x, uint32_t y) {
      const uint16_t *v = &s.samples[(y * s.width + x) * channels];
      auto level = [&](uint16_t sample) {
        // Samples scale to 8 bits: 16-bit samples keep their high byte, and others scale up, so 7
        // at depth 4 gives 7 times 255 / 15 = 119.
        return c.depth == 16 ? uint32_t(sample >> 8) : sample * 255u / ((1u << c.depth) - 1);
      };
      switch (c.colorType) {
        case PNG_COLOR_TYPE_PALETTE: {
          const png_color &e = s.palette[v[0]];
          // Only indices below the three alpha entries take theirs; all others are opaque.
          const uint32_t alpha = c.transparent && v[0] < 3 ? s.transAlpha[v[0]] : 255;
          return alpha << 24 | e.red << 16 | e.green << 8 | e.blue;
        }
        case PNG_COLOR_TYPE_GRAY:
          return (c.transparent && v[0] == s.transColor.gray ? 0u : 255u) << 24 | level(v[0]) * 0x010101u;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          return level(v[1]) << 24 | level(v[0]) * 0x010101u;
        case PNG_COLOR_TYPE_RGB: {
          const bool clear =
              c.transparent && v[0] == s.transColor.red && v[1] == s.transColor.green && v[2] == s.transColor.blue;
          return (clear ? 0u : 255u) << 24 | level(v[0]) << 16 | level(v[1]) << 8 | level(v[2]);
        }
      }
      // RGBA files fall through the switch to here.
      return level(v[3]) << 24 | level(v[0]) << 16 | level(v[1]) << 8 | level(v[2]);
    };

    const auto plane = Decode(MakePng(s), ImageFormat::Png);
    ASSERT_NE(plane, nullptr);
    // Transparency or an alpha channel gives a 32-bit plane with no table; without them, depth 1
    // stays at 1 bit, other grey and palette depths widen to 8, and RGB gives 24.
    EXPECT_EQ(plane->bitCount, c.bits);
    EXPECT_EQ(plane->colors, c.colors);
    EXPECT_EQ(plane->width, 5);
    EXPECT_EQ(plane->height, 3);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) ASSERT_EQ(Argb(*plane, x, y), expected(x, y)) << x << "," << y;
    // Grey ramps cover the file's levels; the rest of the table is black.
    if (c.colorType == PNG_COLOR_TYPE_GRAY && c.colors != 0 && c.depth < 8) {
      // At depth 4, entry 15 has blue 255 and, in an 8-bit plane, entry 16 has blue 0; a 1-bit
      // plane has only its two entries.
      EXPECT_EQ(plane->ColorTable()[4 * ((1 << c.depth) - 1)], 255);
      if (c.bits == 8) {
        EXPECT_EQ(plane->ColorTable()[4 * (1 << c.depth)], 0);
      }
    }
  }
}

TEST_F(ImageFilesTest, JpegColourSpaces) {
  const auto grey = Decode(MakeJpeg(16, 8, JCS_GRAYSCALE, {0}), ImageFormat::Jpeg);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->bitCount, 8);
  EXPECT_EQ(grey->colors, 256);
  // Entry 77 holds grey 77 in blue, green and red; the four-byte compare takes the literal's
  // terminating zero as the unused byte.
  EXPECT_EQ(std::memcmp(grey->ColorTable() + 4 * 77, "\x4D\x4D\x4D", 4), 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_NEAR(int(RawPixel(*grey, x, y)), (x + y) * 4, 2) << x << "," << y;

  const auto colour = Decode(MakeJpeg(10, 3, JCS_RGB, {200, 100, 50}), ImageFormat::Jpeg);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->bitCount, 24);
  // Adobe's CMYK, whose inks are stored inverted, comes out as RGB.
  const auto cmyk = Decode(MakeJpeg(10, 3, JCS_CMYK, {200, 100, 50, 255}), ImageFormat::Jpeg);
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(cmyk->bitCount, 24);
  for (const Plane *plane : {colour.get(), cmyk.get()}) {
    // The last pixel of each file must come back within 3 of 200, 100 and 50.
    const uint32_t rgb = Argb(*plane, 9, 2);
    EXPECT_NEAR(int(rgb >> 16 & 255), 200, 3);
    EXPECT_NEAR(int(rgb >> 8 & 255), 100, 3);
    EXPECT_NEAR(int(rgb & 255), 50, 3);
  }

  // Cut off in its scan data, a file shows what it has, in full size.
  Bytes cut = MakeJpeg(64, 64, JCS_RGB, {200, 100, 50});
  cut.resize(cut.size() - 40);
  const auto partial = Decode(cut, ImageFormat::Jpeg);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->width, 64);
  EXPECT_EQ(partial->height, 64);
}

TEST_F(ImageFilesTest, BrokenFilesFailAndLeaveTheSlotEmpty) {
  const Bytes bmp = SmallBmp();
  PngSpec small;
  small.width = small.height = 8;
  small.samples.assign(8 * 8 * 3, 7);
  const Bytes png = MakePng(small);
  const Bytes jpeg = MakeJpeg(16, 16, JCS_RGB, {1, 2, 3});
  // sof is where the start-of-frame segment's length begins; precision follows, then height and
  // width, each two bytes with the high byte first.
  const size_t sof = FindMarker(jpeg, 0xC0);
  // Each patch overwrites four bytes of a copy; in SmallBmp, byte 10 is the pixel offset, 14 the
  // header size, 18 the width, 22 the height, 26 planes and bits, 30 compression and 46 colours
  // used.
  auto patched = [](Bytes bytes, size_t at, uint32_t value) {
    Set32(bytes, at, value);
    return bytes;
  };
  auto cut = [](Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  auto jpegSized = [&](uint16_t width, uint16_t height) {
    Bytes b = jpeg;
    b[sof + 3] = uint8_t(height >> 8), b[sof + 4] = uint8_t(height);
    b[sof + 5] = uint8_t(width >> 8), b[sof + 6] = uint8_t(width);
    return b;
  };
  PngSpec wide;
  wide.width = 40000;
  wide.height = 1;
  wide.colorType = PNG_COLOR_TYPE_GRAY;
  wide.samples.assign(40000, 0);
  struct Case {
    const char *name;
    const char *path;
    Bytes bytes;
  } cases[] = {
      {"empty bmp", "x.bmp", {}},
      {"bmp cut in its file header", "x.bmp", cut(bmp, 10)},
      {"bmp cut in its info header", "x.bmp", cut(bmp, 30)},
      {"bmp header size 41", "x.bmp", patched(bmp, 14, 41)},
      {"bmp header size 108", "x.bmp", patched(bmp, 14, 108)},
      {"no magic, no header", "x.bmp", patched(bmp, 0, 0x12345678)},
      {"bmp width 0", "x.bmp", patched(bmp, 18, 0)},
      {"bmp width -4", "x.bmp", patched(bmp, 18, uint32_t(-4))},
      {"bmp height 0", "x.bmp", patched(bmp, 22, 0)},
      {"bmp height -2^31", "x.bmp", patched(bmp, 22, 0x80000000)},
      {"bmp gigantic", "x.bmp", patched(patched(bmp, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)},
      {"bmp row size past 32 bits", "x.bmp", patched(patched(bmp, 18, 0x40000000), 26, 1 | 32 << 16)},
      {"bmp 3 bits", "x.bmp", patched(bmp, 26, 1 | 3 << 16)},
      {"bmp 0 bits", "x.bmp", patched(bmp, 26, 1)},
      {"bmp RLE", "x.bmp", patched(bmp, 30, 1)},
      {"bmp 257 colours", "x.bmp", patched(bmp, 46, 257)},
      {"bmp table past the end", "x.bmp", patched(bmp, 46, 200)},
      {"bmp pixels past the end", "x.bmp", patched(bmp, 10, 0xFFFFFFF0)},
      {"bmp pixels cut short", "x.bmp", cut(bmp, bmp.size() - 1)},
      {"png in a bmp", "x.bmp", png},
      {"empty png", "x.png", {}},
      {"png without signature", "x.png", patched(png, 0, 0x474E5088)},
      {"png cut in its header", "x.png", cut(png, 20)},
      {"png cut in its data", "x.png", cut(png, png.size() - 20)},
      {"png wider than the limit", "x.png", MakePng(wide)},
      {"bmp in a png", "x.png", bmp},
      {"empty jpeg", "x.jpg", {}},
      {"jpeg without SOI", "x.jpg", patched(jpeg, 0, 0)},
      {"jpeg cut in its header", "x.jpg", cut(jpeg, 100)},
      {"jpeg of 60000 x 60000", "x.jpg", jpegSized(60000, 60000)},
      {"jpeg of 4000 x 4000 in a few bytes", "x.jpg", jpegSized(4000, 4000)},
      {"jpeg of width 0", "x.jpg", jpegSized(0, 16)},
      {"jpeg named .jpeg", "x.jpeg", jpeg},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Slot 7 holds a plane before each load, so a failed load must both return 0 and empty the
    // slot; x.jpeg does not end in .jpg, so even a good JPEG fails under that name.
    PutFile(c.path, c.bytes);
    PlacePlane(7, CreatePlane(2, 2, 8));
    EXPECT_EQ(Load(7, c.path), 0u);
    EXPECT_EQ(FindPlane(7), nullptr);
    std::filesystem::remove(c.path);
  }
  EXPECT_EQ(Load(7, "missing.bmp"), 0u);
}

TEST_F(ImageFilesTest, TheFormatFollowsTheLastFourCharactersInAnyCase) {
  PlacePlane(1, NoisePlane(6, 4, 24));
  // Upper-case .PNG still selects PNG, whose signature has 'P' as its second byte.
  EXPECT_EQ(Save("UPPER.PNG", 1), 1u);
  EXPECT_EQ(FileBytes("UPPER.PNG")[1], 'P');
  EXPECT_EQ(Load(3, "UPPER.PNG"), 1u);
  ASSERT_NE(FindPlane(3), nullptr);
  ExpectSamePixels(*FindPlane(1), *FindPlane(3));
  // A BMP under any other name is still a BMP.
  PutFile("picture.dat", SmallBmp());
  EXPECT_EQ(Load(4, "picture.dat"), 1u);
  EXPECT_EQ(FindPlane(4)->bitCount, 8);
}

TEST_F(ImageFilesTest, CompressedFilesLoad) {
  const Bytes bmp = SmallBmp();
  // CompressToFile writes the packed form, which gload unpacks before decoding.
  ASSERT_TRUE(CompressToFile("packed.bmp", bmp.data(), int32_t(bmp.size())));
  EXPECT_EQ(Load(5, "packed.bmp"), 1u);
  ASSERT_NE(FindPlane(5), nullptr);
  // In column 3, the top row holds index 0, black, and the bottom row holds index 3, red.
  EXPECT_EQ(Argb(*FindPlane(5), 3, 0), 0xFF000000u);
  EXPECT_EQ(Argb(*FindPlane(5), 3, 1), 0xFFFF0000u);
}

TEST_F(ImageFilesTest, LoadSlotRules) {
  PutFile("a.bmp", SmallBmp());
  // A number names the slot; what was there is replaced.
  PlacePlane(10, CreatePlane(1, 1, 32));
  EXPECT_EQ(Load(10, "a.bmp"), 1u);
  EXPECT_EQ(FindPlane(10)->bitCount, 8);

  // Anything else points at where the highest free slot's number goes.
  PlacePlane(1023, CreatePlane(1, 1, 8));
  PlacePlane(1022, CreatePlane(1, 1, 8));
  // The arena address is not taken as a slot number; with 1023 and 1022 in use, gload writes 1021
  // there and fills that slot.
  const uint32_t slot = Filled(4);
  EXPECT_EQ(Load(slot, "a.bmp"), 1u);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(ArenaSpan(slot, 4)), 1021);
  EXPECT_EQ(FindPlane(1021)->width, 4);
  // A failed load still takes the slot's number, and leaves it empty.
  EXPECT_EQ(Load(slot, "missing.bmp"), 0u);
  // 1021 is now taken, so the failed load is given 1020, and that slot stays empty.
  EXPECT_EQ(*reinterpret_cast<int32_t *>(ArenaSpan(slot, 4)), 1020);
  EXPECT_EQ(FindPlane(1020), nullptr);

  // No path: nothing happens at all.
  EXPECT_EQ(CallBuiltin(BI_gload, {10, 0}), 0u);
  EXPECT_NE(FindPlane(10), nullptr);

  // No free slot: -1 through the pointer.
  for (int32_t i = 0; i < kPlaneSlots; ++i)
    if (FindPlane(i) == nullptr) PlacePlane(i, CreatePlane(1, 1, 8));
  EXPECT_EQ(Load(slot, "a.bmp"), 0u);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(ArenaSpan(slot, 4)), -1);
}

TEST_F(ImageFilesTest, SaveRefusals) {
  PlacePlane(1, NoisePlane(4, 4, 24));
  // Quiet refusals.
  EXPECT_EQ(CallBuiltin(BI_gsave, {0, 1, 0}), 0u);
  // Slot 1024 is refused and slot 2 is empty, and no file is written for either.
  EXPECT_EQ(Save("a.bmp", 1024), 0u);
  EXPECT_EQ(Save("a.bmp", 2), 0u);
  // Reported failures: nowhere to write, and a plane no format takes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Save("missing/a.bmp", 1), 0u);
  // The failure is reported on standard error, in a message that names SavePlane.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SavePlane"), std::string::npos);
  // A 12-bit plane is refused by PNG and JPEG alike, and neither leaves a file behind.
  PlacePlane(3, CreatePlane(3, 3, 12));
  EXPECT_EQ(Save("odd.png", 3), 0u);
  EXPECT_EQ(Save("odd.jpg", 3), 0u);
  EXPECT_FALSE(std::filesystem::exists("a.bmp") || std::filesystem::exists("odd.png"));
  // A failed save leaves an existing file whole.
  PutFile("keep.png", {1, 2, 3});
  const PlaneRect outside{10, 10, 20, 20};
  // This failure comes from a rectangle wholly outside the 4 by 4 plane.
  EXPECT_EQ(Save("keep.png", 1, &outside), 0u);
  EXPECT_EQ(FileBytes("keep.png"), (Bytes{1, 2, 3}));
}

}  // namespace
