// Windows bitmaps: read into a plane as they are stored (same depth, same
// row layout), written from a rectangle of a plane.
//
// A plane's pixels are a bitmap's pixels, so reading is one copy once the
// headers have been checked against the file: every size a header claims is
// compared with what the file holds before anything is allocated.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "files/exp_file.h"
#include "graphics/image_codecs.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;

uint32_t U16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t U32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void Put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

bool ReadExact(ExpFile &file, void *buffer, uint64_t n) {
  uint32_t got;
  return n == 0 ||
         (n <= std::numeric_limits<uint32_t>::max() && file.Read(buffer, static_cast<uint32_t>(n), &got) && got == n);
}

bool ValidDepth(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// What the headers say, core headers widened to the 40-byte form.
struct BitmapHeader {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t colors = 0;
  uint32_t entrySize = 4;  // bytes per colour-table entry in the file
};

bool ReadBitmapHeader(ExpFile &file, BitmapHeader *h) {
  uint8_t info[kBitmapHeaderSize];
  if (!ReadExact(file, info, 4)) return false;
  const uint32_t size = U32(info);
  if (size != kBitmapHeaderSize && size != kCoreHeaderSize) return false;
  if (!ReadExact(file, info + 4, size - 4)) return false;
  if (size == kCoreHeaderSize) {
    h->width = U16(info + 4);
    h->height = U16(info + 6);
    h->bits = U16(info + 10);
    h->entrySize = 3;
  } else {
    h->width = static_cast<int32_t>(U32(info + 4));
    h->height = static_cast<int32_t>(U32(info + 8));
    h->bits = U16(info + 14);
    h->compression = U32(info + 16);
    h->sizeImage = U32(info + 20);
    h->colors = U32(info + 32);
  }
  if (h->colors == 0 && h->bits <= 8) h->colors = 1u << h->bits;
  return true;
}

void FlipRows(const Plane &plane) {
  std::vector<uint8_t> row(static_cast<size_t>(plane.pitch));
  for (int32_t top = 0, bottom = plane.height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(row.data(), plane.Row(top), row.size());
    std::memcpy(plane.Row(top), plane.Row(bottom), row.size());
    std::memcpy(plane.Row(bottom), row.data(), row.size());
  }
}

}  // namespace

std::unique_ptr<Plane> ReadBmp(ExpFile &file) {
  const int64_t start = file.Seek(0, 1);
  const int64_t fileSize = file.Size();
  if (start < 0 || fileSize < start) return nullptr;

  // Without "BM" there is no file header: the bitmap header starts here.
  uint8_t fileHeader[kFileHeaderSize];
  uint32_t got;
  if (!file.Read(fileHeader, kFileHeaderSize, &got)) return nullptr;
  const bool hasFileHeader = got == kFileHeaderSize && fileHeader[0] == 'B' && fileHeader[1] == 'M';
  if (!hasFileHeader && file.Seek(start, 0) != start) return nullptr;

  BitmapHeader h;
  if (!ReadBitmapHeader(file, &h)) return nullptr;
  const int64_t height = h.height < 0 ? -h.height : h.height;
  // Run-length compressed pixels read as raw bytes would only be noise, so
  // only uncompressed data and bit fields (taken as plain pixels) load.
  if (!ValidDepth(h.bits) || (h.compression != 0 && h.compression != 3) || h.width <= 0 || height == 0 ||
      height > std::numeric_limits<int32_t>::max() || h.colors > 256)
    return nullptr;

  const uint64_t tableBytes = uint64_t{h.colors} * h.entrySize;
  int64_t position = file.Seek(0, 1);
  if (position < 0 || tableBytes > static_cast<uint64_t>(fileSize - position)) return nullptr;
  std::vector<uint8_t> table(tableBytes);
  if (!ReadExact(file, table.data(), tableBytes)) return nullptr;

  if (hasFileHeader) {
    const int64_t pixels = start + U32(fileHeader + 10);
    if (pixels > fileSize || file.Seek(pixels, 0) != pixels) return nullptr;
  }
  position = file.Seek(0, 1);
  const uint64_t imageSize =
      ((uint64_t{h.bits} * static_cast<uint64_t>(h.width) + 31) >> 5) * 4 * static_cast<uint64_t>(height);
  // The file must hold the whole image, even when its header asks for fewer
  // bytes: that is what justifies allocating it.
  if (position < 0 || imageSize > static_cast<uint64_t>(fileSize - position)) return nullptr;
  const uint64_t readSize = h.sizeImage == 0 ? imageSize : std::min<uint64_t>(h.sizeImage, imageSize);

  const uint32_t colors = h.bits <= 8 ? h.colors : 0;
  std::unique_ptr<Plane> plane =
      AllocatePlane(static_cast<int32_t>(h.width), static_cast<int32_t>(height), static_cast<int32_t>(h.bits), colors);
  if (plane == nullptr) return nullptr;
  uint8_t *entries = plane->ColorTable();
  for (uint32_t i = 0; i < colors; ++i) {
    std::memcpy(entries + 4 * i, &table[i * h.entrySize], h.entrySize);
    if (h.entrySize == 3) entries[4 * i + 3] = 0;
  }
  if (!ReadExact(file, ArenaBase + plane->bits, readSize)) return nullptr;
  if (h.height < 0) FlipRows(*plane);
  return plane;
}

bool EncodeBmp(const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out) {
  const uint64_t bits = static_cast<uint32_t>(plane.bitCount);
  const uint64_t width = static_cast<uint32_t>(rect.right - rect.left);
  const uint64_t height = static_cast<uint32_t>(rect.bottom - rect.top);
  const uint64_t left = static_cast<uint64_t>(rect.left) * bits;
  // Rows of 1- and 4-bit planes are copied in whole bytes.
  if (left % 8 != 0) return false;
  const uint64_t rowBytes = (width * bits + 7) / 8;
  const uint64_t padded = (width * bits + 31) / 32 * 4;
  const uint32_t colors = static_cast<uint32_t>(plane.colors);
  const uint64_t offset = kFileHeaderSize + kBitmapHeaderSize + 4 * uint64_t{colors};
  const uint64_t total = offset + padded * height;
  if (total > std::numeric_limits<uint32_t>::max()) return false;
  out->assign(total, 0);
  uint8_t *p = out->data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, static_cast<uint32_t>(total));
  Put32(p + 10, static_cast<uint32_t>(offset));
  uint8_t *info = p + kFileHeaderSize;
  Put32(info, kBitmapHeaderSize);
  Put32(info + 4, static_cast<uint32_t>(width));
  Put32(info + 8, static_cast<uint32_t>(height));
  Put16(info + 12, 1);
  Put16(info + 14, static_cast<uint32_t>(bits));
  Put32(info + 20, static_cast<uint32_t>(padded * height));
  Put32(info + 32, colors);
  Put32(info + 36, colors);
  std::memcpy(info + kBitmapHeaderSize, plane.ColorTable(), 4 * colors);
  uint8_t *row = p + offset;
  for (int32_t y = rect.bottom - 1; y >= rect.top; --y, row += padded)
    std::memcpy(row, plane.Row(y) + left / 8, rowBytes);
  return true;
}
