// Rows of the view page as frame words 0xXXRRGGBB: 32-bit pixels as they are
// (their alpha in the unshown byte), 24-bit with a zero top byte, 16-bit
// through the 15-bit colour table, 8-bit through the active palette.
#pragma once

#include <cstdint>

class FrameRows {
 public:
  // Made once per upload: the 8-bit rows take the active palette as it is now.
  explicit FrameRows(int bitCount);
  // count pixels; other depths convert nothing.
  void Convert(const uint8_t *from, uint32_t *to, int32_t count) const;

 private:
  int bitCount_;
  // The active palette split by byte: blue, green, red and unused planes.
  alignas(64) uint8_t paletteBytes_[4][256];
};
