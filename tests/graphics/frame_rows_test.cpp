// Rows of the view page as the frame's words, at every depth, for widths
// around the wide loops' steps (so both the wide part and the rest of a row
// run) and from unaligned sources.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/frame_rows.h"
#include "graphics/palette.h"

namespace {

uint32_t Level5(uint32_t c) { return c * 255 / 31; }

// The word one pixel of the depth should become, from its bytes.
uint32_t Expected(int bits, const uint8_t *p) {
  switch (bits) {
    case 32:
      return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    case 24:
      return p[0] | p[1] << 8 | p[2] << 16;
    case 16: {
      const uint32_t v = p[0] | p[1] << 8;
      return Level5(v >> 10 & 31) << 16 | Level5(v >> 5 & 31) << 8 | Level5(v & 31);
    }
    default: {
      const ColorEntry &e = ActivePalette[p[0]];
      return e.blue | e.green << 8 | e.red << 16 | static_cast<uint32_t>(e.unused) << 24;
    }
  }
}

TEST(FrameRowsTest, EveryDepthAndWidthConvertsEachPixel) {
  BuildBlendTables();
  std::mt19937 random(5);
  for (ColorEntry &e : ActivePalette)
    e = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
         static_cast<uint8_t>(random())};
  for (int bits : {32, 24, 16, 8}) {
    const FrameRows rows(bits);
    const int bytes = bits / 8;
    for (int32_t width : {1, 15, 16, 17, 63, 64, 65, 130, 1283}) {
      for (int offset : {0, 1}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit, width " + std::to_string(width) + ", offset " +
                     std::to_string(offset));
        std::vector<uint8_t> source(static_cast<size_t>(width) * bytes + offset);
        for (uint8_t &b : source) b = static_cast<uint8_t>(random());
        std::vector<uint32_t> frame(width + 1, 0xDEADBEEF);
        rows.Convert(source.data() + offset, frame.data(), width);
        for (int32_t x = 0; x < width; x++)
          ASSERT_EQ(frame[x], Expected(bits, source.data() + offset + x * bytes)) << "pixel " << x;
        EXPECT_EQ(frame[width], 0xDEADBEEF) << "written past the row";
      }
    }
  }
}

}  // namespace
