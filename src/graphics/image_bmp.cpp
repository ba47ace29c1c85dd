// Windows bitmaps: read into a plane as they are stored (same depth, same
// row layout), written from a rectangle of a plane.
//
// A plane's pixels are a bitmap's pixels, so reading is one copy once the
// headers have been checked against the file: every size a header claims is
// compared with what the file holds before anything is allocated. Bit field
// pixels in another layout than the plane's are rebuilt in place after the
// copy; run-length streams are decoded into a zeroed plane.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "files/exp_file.h"
#include "graphics/image_codecs.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kMaxHeaderSize = 124;

enum : uint32_t { kRgb, kRle8, kRle4, kBitFields, kAlphaBitFields = 6 };

// The depths each compression applies to, bit n standing for n bits.
constexpr uint64_t kAnyDepth = 1 << 1 | 1 << 4 | 1 << 8 | 1 << 16 | 1 << 24 | uint64_t{1} << 32;
constexpr uint64_t kMaskDepths = 1 << 16 | uint64_t{1} << 32;
// Bit fields at other depths than 16 and 32 bits mean nothing; such files
// load as plain pixels, as they always have.
constexpr uint64_t kDepths[] = {kAnyDepth, 1 << 8, 1 << 4, kAnyDepth, 0, 0, kMaskDepths};

// Bitmap headers by size, with the colour masks each holds from offset 40
// (red, green, blue, alpha). Later ones only add fields the reader ignores,
// such as a colour profile.
struct InfoHeader {
  uint32_t size;
  uint32_t masks;
};
constexpr InfoHeader kInfoHeaders[] = {{kCoreHeaderSize, 0}, {kBitmapHeaderSize, 0}, {52, 3}, {56, 4}, {108, 4},
                                       {kMaxHeaderSize, 4}};

// A run-length stream of n bytes may stand for at most 255 n pixels: twice
// what its runs alone can paint (255 pixels per two bytes), leaving room for
// what end-of-line, delta and end-of-bitmap skip. It bounds the plane a small
// file can ask for.
constexpr uint64_t kRlePixelsPerByte = 255;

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

// What the headers say, core headers widened to the 40-byte form.
struct BitmapHeader {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t colors = 0;
  uint32_t entrySize = 4;  // bytes per colour-table entry in the file
  uint32_t masks[4] = {};  // red, green, blue, alpha (0: none)
};

bool ReadBitmapHeader(ExpFile &file, BitmapHeader *h) {
  uint8_t info[kMaxHeaderSize] = {};
  if (!ReadExact(file, info, 4)) return false;
  const uint32_t size = U32(info);
  const InfoHeader *known = std::find_if(std::begin(kInfoHeaders), std::end(kInfoHeaders),
                                         [&](const InfoHeader &k) { return k.size == size; });
  if (known == std::end(kInfoHeaders) || !ReadExact(file, info + 4, size - 4)) return false;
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
    // Masks the header has no room for follow it, before the colour table.
    const bool maskable = h->bits == 16 || h->bits == 32;
    const uint32_t wanted = !maskable ? 0 : h->compression == kBitFields ? 3 : h->compression == kAlphaBitFields ? 4 : 0;
    if (wanted > known->masks && !ReadExact(file, info + size, 4 * (wanted - known->masks))) return false;
    for (int i = 0; i < 4; ++i) h->masks[i] = U32(info + kBitmapHeaderSize + 4 * i);
  }
  if (h->colors == 0 && h->bits <= 8) h->colors = 1u << h->bits;
  return true;
}

// Red, green and blue must be runs of set bits inside the pixel; alpha may be
// absent (0). No two may share a bit.
bool ValidMasks(const uint32_t masks[4], uint32_t bits) {
  const uint64_t pixel = (uint64_t{1} << bits) - 1;
  uint32_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t mask = masks[i];
    const uint32_t run = mask >> std::countr_zero(mask | 0x80000000u);
    if ((mask == 0 && i < 3) || mask > pixel || (run & (run + 1)) != 0 || (mask & seen) != 0) return false;
    seen |= mask;
  }
  return true;
}

// Pixels whose masks are not the plane's own layout are rebuilt channel by
// channel, each scaled with rounding to five bits on 16-bit planes (X1R5G5B5)
// and to eight on 32-bit ones, where alpha is 255 if the file has none.
void ApplyMasks(const Plane &plane, const uint32_t masks[4]) {
  static constexpr uint32_t kPlaneMasks[2][4] = {{0x7C00, 0x03E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  const bool wide = plane.bitCount == 32;
  const uint32_t *own = kPlaneMasks[wide];
  if (std::equal(masks, masks + 3, own) && (!wide || masks[3] == 0 || masks[3] == own[3])) return;
  const int channels = wide ? 4 : 3;
  const uint32_t top = wide ? 255 : 31;
  int shift[4];
  uint32_t largest[4];
  for (int c = 0; c < channels; ++c) {
    shift[c] = std::countr_zero(masks[c] | 0x80000000u);
    largest[c] = masks[c] >> shift[c];
  }
  for (int32_t y = 0; y < plane.height; ++y) {
    uint8_t *p = plane.Row(y);
    for (int32_t x = 0; x < plane.width; ++x, p += wide ? 4 : 2) {
      const uint32_t in = wide ? U32(p) : U16(p);
      uint32_t out = 0;
      for (int c = 0; c < channels; ++c) {
        const uint64_t value = (in & masks[c]) >> shift[c];
        const uint32_t scaled =
            largest[c] == 0 ? top : static_cast<uint32_t>((value * top + largest[c] / 2) / largest[c]);
        out |= scaled << std::countr_zero(own[c]);
      }
      if (wide)
        Put32(p, out);
      else
        Put16(p, out);
    }
  }
}

// Decodes a run-length stream (RLE8 or RLE4, as the plane's depth says) into
// a zeroed plane, rows bottom-up as stored. Runs and deltas are cut at the
// plane's edges; a stream that stops without its end marker keeps what it
// decoded. False when it sets no pixel: that is some other file labelled
// run-length, not a picture, as writers encode even a blank image as runs.
bool DecodeRle(const std::vector<uint8_t> &s, const Plane &plane) {
  const bool nibbles = plane.bitCount == 4;
  const uint64_t width = static_cast<uint32_t>(plane.width), height = static_cast<uint32_t>(plane.height);
  uint64_t x = 0, y = 0;
  bool drawn = false;
  auto put = [&](uint32_t index) {
    if (x < width) {
      uint8_t *p = ArenaBase + plane.bits + y * static_cast<uint32_t>(plane.pitch) + (nibbles ? x / 2 : x);
      if (!nibbles)
        *p = static_cast<uint8_t>(index);
      else
        *p = static_cast<uint8_t>(x % 2 ? (*p & 0xF0) | index : (*p & 0x0F) | index << 4);
      drawn = true;
    }
    ++x;
  };
  for (size_t i = 0; i + 2 <= s.size() && y < height;) {
    const uint32_t count = s[i], value = s[i + 1];
    i += 2;
    if (count != 0) {
      // An encoded run; RLE4 alternates the byte's two pixels.
      for (uint32_t k = 0; k < count; ++k) put(!nibbles ? value : k % 2 ? value & 15 : value >> 4);
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 2 > s.size()) break;
      x += s[i], y += s[i + 1];
      i += 2;
    } else {
      // An absolute run of value pixels, padded to a 16-bit boundary.
      const size_t bytes = nibbles ? (value + 1) / 2 : value;
      if (bytes > s.size() - i) break;
      for (uint32_t k = 0; k < value; ++k) {
        const uint32_t b = s[i + (nibbles ? k / 2 : k)];
        put(!nibbles ? b : k % 2 ? b & 15 : b >> 4);
      }
      i += bytes + bytes % 2;
    }
  }
  return drawn;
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
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const bool masked = (h.compression == kBitFields || h.compression == kAlphaBitFields) && (h.bits == 16 || h.bits == 32);
  if (h.compression >= std::size(kDepths) || h.bits > 32 || (kDepths[h.compression] >> h.bits & 1) == 0 ||
      h.width <= 0 || height == 0 || height > std::numeric_limits<int32_t>::max() || h.colors > 256)
    return nullptr;
  // Run-length streams are stored bottom-up only.
  if ((rle && h.height < 0) || (masked && !ValidMasks(h.masks, h.bits))) return nullptr;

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
  if (position < 0) return nullptr;
  const uint64_t available = static_cast<uint64_t>(fileSize - position);
  const uint64_t imageSize =
      ((uint64_t{h.bits} * static_cast<uint64_t>(h.width) + 31) >> 5) * 4 * static_cast<uint64_t>(height);
  // The file must hold the whole image, even when its header asks for fewer
  // bytes: that is what justifies allocating it. A run-length stream is what
  // its header says or what the file holds, whichever is less, and must be
  // long enough for the pixels it stands for.
  const uint64_t streamSize = h.sizeImage == 0 ? available : std::min<uint64_t>(h.sizeImage, available);
  if (rle ? static_cast<uint64_t>(h.width) * static_cast<uint64_t>(height) > streamSize * kRlePixelsPerByte
          : imageSize > available)
    return nullptr;
  const uint64_t readSize = rle ? streamSize : std::min<uint64_t>(streamSize, imageSize);

  const uint32_t colors = h.bits <= 8 ? h.colors : 0;
  std::unique_ptr<Plane> plane =
      AllocatePlane(static_cast<int32_t>(h.width), static_cast<int32_t>(height), static_cast<int32_t>(h.bits), colors);
  if (plane == nullptr) return nullptr;
  uint8_t *entries = plane->ColorTable();
  for (uint32_t i = 0; i < colors; ++i) {
    std::memcpy(entries + 4 * i, &table[i * h.entrySize], h.entrySize);
    if (h.entrySize == 3) entries[4 * i + 3] = 0;
  }
  if (rle) {
    std::vector<uint8_t> stream(readSize);
    if (!ReadExact(file, stream.data(), readSize) || !DecodeRle(stream, *plane)) return nullptr;
    return plane;
  }
  if (!ReadExact(file, ArenaBase + plane->bits, readSize)) return nullptr;
  if (masked) ApplyMasks(*plane, h.masks);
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
