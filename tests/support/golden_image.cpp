// Golden images through libpng's simplified interface.
#include "golden_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/palette.h"
#include "graphics/plane.h"

namespace {

// Builds 8-bit RGBA, rows top to bottom, four bytes a pixel. 8-bit pixels index the plane's colour
// table. 16-bit pixels look up Rgb15Table. 24- and 32-bit pixels are stored blue, green, red, with
// 32-bit's fourth byte as alpha. Any other depth would give opaque black, which the caller's
// assertion rules out.
std::vector<uint8_t> RgbaPixels(const Plane &plane) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(plane.width) * plane.height * 4);
  const auto *table = reinterpret_cast<const ColorEntry *>(plane.ColorTable());
  for (int32_t y = 0; y < plane.height; ++y) {
    const uint8_t *row = plane.Row(y);
    for (int32_t x = 0; x < plane.width; ++x) {
      uint8_t r = 0, g = 0, b = 0, a = 255;
      const uint8_t *p = row + x * plane.BytesPerPixel();
      switch (plane.bitCount) {
        case 8: r = table[*p].red, g = table[*p].green, b = table[*p].blue; break;
        case 16: {
          // The low 15 bits of the little-endian word index the table, so the top bit is dropped:
          // bytes 0x1F, 0x80 make 0x801F, which looks up entry 0x001F. The entry carries red in
          // bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
          const uint32_t c = Rgb15Table[(p[0] | p[1] << 8) & 0x7FFF];
          r = static_cast<uint8_t>(c >> 16), g = static_cast<uint8_t>(c >> 8), b = static_cast<uint8_t>(c);
          break;
        }
        // 32-bit takes its alpha here, then falls through to share the colour bytes with 24-bit.
        case 32: a = p[3]; [[fallthrough]];
        case 24: b = p[0], g = p[1], r = p[2]; break;
      }
      rgba.insert(rgba.end(), {r, g, b, a});
    }
  }
  return rgba;
}

}  // namespace

void ExpectPlaneMatchesGolden(const Plane &plane, const std::string &name) {
  ASSERT_TRUE(plane.bitCount == 8 || plane.bitCount == 16 || plane.bitCount == 24 || plane.bitCount == 32);
  // Called before RgbaPixels, which reads Rgb15Table.
  BuildBlendTables();
  const std::string path = std::string(TAMRIS_GOLDEN_DIR) + "/" + name + ".png";
  const std::vector<uint8_t> actual = RgbaPixels(plane);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.format = PNG_FORMAT_RGBA;
  // Only a value beginning with '1' rewrites the golden file; the write returns before any
  // comparison, so an updating run cannot fail on differences.
  if (const char *update = std::getenv("TAMRIS_UPDATE_GOLDENS"); update != nullptr && update[0] == '1') {
    image.width = static_cast<uint32_t>(plane.width);
    image.height = static_cast<uint32_t>(plane.height);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, actual.data(), 0, nullptr)) << path;
    return;
  }
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path << ": " << image.message;
  // The format is set again after begin_read, which fills it with the file's own; this makes
  // libpng convert to the same RGBA layout that actual has.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> expected(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr)) << path;
  // The sizes are checked before the loop, which indexes actual by expected's length.
  ASSERT_EQ(static_cast<int32_t>(image.width), plane.width) << path;
  ASSERT_EQ(static_cast<int32_t>(image.height), plane.height) << path;
  // first stays at expected.size() until a difference is found. The message turns a byte index
  // into a pixel: with width 10, byte 87 is pixel 21, printed as (1, 2).
  size_t differing = 0, first = expected.size();
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != actual[i]) {
      ++differing;
      if (first == expected.size()) first = i;
    }
  EXPECT_EQ(differing, 0u) << path << ": first difference at pixel (" << first / 4 % plane.width << ", "
                           << first / 4 / plane.width << ")";
}
