// PNG through libpng: files become 1-, 8-, 24- or 32-bit planes, and planes
// become palette, RGB or RGBA files.
//
// libpng reports errors by longjmp. Each function that calls into it keeps
// only plain locals; what needs destroying lives in a state record owned by
// its caller, so a jump skips no destructor.
#include <png.h>

#include <algorithm>
#include <limits>
#include <new>

#include "files/exp_file.h"
#include "graphics/image_codecs.h"

namespace {

constexpr png_uint_32 kMaxDimension = 32768;
// Deflate expands at most about 1032:1, so no valid file holds more image
// data than this many times its own size.
constexpr uint64_t kMaxInflation = 1032;
constexpr uint64_t kInflationSlack = 65536;

[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Ignore(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
  auto *file = static_cast<ExpFile *>(png_get_io_ptr(png));
  uint32_t got = 0;
  if (length > std::numeric_limits<uint32_t>::max() || !file->Read(data, static_cast<uint32_t>(length), &got) ||
      got != length)
    png_error(png, "truncated");
}

void WriteToVector(png_structp png, png_bytep data, size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  bool stored = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc &) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void Flush(png_structp) {}

struct PngReader {
  ExpFile *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::unique_ptr<Plane> plane;
  std::vector<png_bytep> rows;

  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Sets the transformations that deliver the file in a plane's layout; the
// plane's depth and colour-table size, or false for a colour type libpng
// should not have let through.
bool ChooseLayout(png_structp png, png_infop info, int depth, int colorType, int *bits, uint32_t *colors) {
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 16) png_set_strip_16(png);
  if (depth == 2 || depth == 4) png_set_packing(png);
  *colors = 0;
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
      if (transparent) {
        if (colorType == PNG_COLOR_TYPE_GRAY) png_set_gray_to_rgb(png);
        png_set_expand(png);
        *bits = 32;
      } else {
        *bits = depth == 1 ? 1 : 8;
        *colors = 1u << *bits;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      *bits = 32;
      break;
    case PNG_COLOR_TYPE_RGB:
      if (transparent) png_set_expand(png);
      *bits = transparent ? 32 : 24;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      *bits = 32;
      break;
    default:
      return false;
  }
  if (*bits >= 24) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) ==
         (uint64_t{png_get_image_width(png, info)} * static_cast<uint32_t>(*bits) + 7) / 8;
}

// Palette files keep their palette; grey files get a ramp over the levels
// their depth has (16-bit files are stripped to 8).
bool FillColorTable(png_structp png, png_infop info, int depth, int colorType, Plane &plane) {
  uint8_t *table = plane.ColorTable();
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette;
    int count;
    if (png_get_PLTE(png, info, &palette, &count) == 0) return false;
    count = std::min(count, plane.colors);
    for (int i = 0; i < count; ++i) {
      table[4 * i] = palette[i].blue;
      table[4 * i + 1] = palette[i].green;
      table[4 * i + 2] = palette[i].red;
    }
    return true;
  }
  const uint32_t levels = 1u << std::min(depth, 8);
  for (uint32_t i = 0; i < levels; ++i) {
    const auto grey = static_cast<uint8_t>(i * 255 / (levels - 1));
    table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = grey;
  }
  return true;
}

bool Decode(PngReader &r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_user_limits(r.png, kMaxDimension, kMaxDimension);
  png_set_read_fn(r.png, r.file, ReadFromFile);
  png_read_info(r.png, r.info);
  png_uint_32 width, height;
  int depth, colorType;
  png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  const uint64_t rowBytes =
      (uint64_t{width} * png_get_channels(r.png, r.info) * static_cast<uint32_t>(depth) + 7) / 8 + 1;
  if (rowBytes * height > kMaxInflation * static_cast<uint64_t>(r.file->Size()) + kInflationSlack) return false;
  int bits;
  uint32_t colors;
  if (!ChooseLayout(r.png, r.info, depth, colorType, &bits, &colors)) return false;
  r.plane = AllocatePlane(static_cast<int32_t>(width), static_cast<int32_t>(height), bits, colors);
  if (r.plane == nullptr || (colors != 0 && !FillColorTable(r.png, r.info, depth, colorType, *r.plane))) return false;
  r.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.plane->Row(static_cast<int32_t>(y));
  png_read_image(r.png, r.rows.data());
  png_read_end(r.png, nullptr);
  return true;
}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> line;

  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// How the plane's pixels become a file's: palette planes as 8-bit indices,
// 16-bit planes widened as getpixel does, the others as they are.
int ColorTypeOf(const Plane &plane) {
  switch (plane.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
      return PNG_COLOR_TYPE_PALETTE;
    case 16:
    case 24:
      return PNG_COLOR_TYPE_RGB;
    case 32:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  return -1;
}

// The row's pixels in the file's layout (blue, green, red for colour), in
// line or, where no conversion is needed, in the plane itself.
const uint8_t *FileRow(const Plane &plane, const PlaneRect &rect, int32_t y, std::vector<uint8_t> &line) {
  const uint8_t *row = plane.Row(y);
  const int32_t width = rect.right - rect.left;
  if (plane.bitCount >= 8 && plane.bitCount != 16) return row + static_cast<size_t>(rect.left) * plane.BytesPerPixel();
  if (plane.bitCount == 16) {
    for (int32_t i = 0; i < width; ++i) {
      const uint8_t *p = row + 2 * static_cast<size_t>(rect.left + i);
      const uint32_t pixel = p[0] | p[1] << 8;
      const uint32_t channels[3] = {pixel & 0x1F, (pixel >> 5) & 0x1F, (pixel >> 10) & 0x1F};
      for (int c = 0; c < 3; ++c) line[3 * i + c] = static_cast<uint8_t>(channels[c] << 3 | channels[c] >> 2);
    }
    return line.data();
  }
  for (int32_t i = 0; i < width; ++i) line[i] = static_cast<uint8_t>(PixelIndex(plane, row, rect.left + i));
  return line.data();
}

bool Encode(PngWriter &w, const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, out, WriteToVector, Flush);
  const int colorType = ColorTypeOf(plane);
  const auto width = static_cast<png_uint_32>(rect.right - rect.left);
  png_set_IHDR(w.png, w.info, width, static_cast<png_uint_32>(rect.bottom - rect.top), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    const uint32_t count = plane.colors != 0 ? static_cast<uint32_t>(plane.colors) : 1u << plane.bitCount;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t rgb = TableColor(plane, i);
      palette[i] = {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8), static_cast<png_byte>(rgb)};
    }
    png_set_PLTE(w.png, w.info, palette, static_cast<int>(count));
    // The plane's pixels are written as they are, even those naming entries
    // its table lacks.
    png_set_check_for_invalid_index(w.png, 0);
  }
  png_write_info(w.png, w.info);
  png_set_bgr(w.png);
  w.line.resize(uint64_t{width} * 3);
  for (int32_t y = rect.top; y < rect.bottom; ++y) png_write_row(w.png, FileRow(plane, rect, y, w.line));
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

std::unique_ptr<Plane> ReadPng(ExpFile &file) {
  png_byte signature[8];
  uint32_t got;
  if (!file.Read(signature, sizeof signature, &got) || got != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0 || file.Seek(0, 0) != 0)
    return nullptr;
  PngReader r;
  r.file = &file;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
  if (r.png == nullptr) return nullptr;
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr || !Decode(r)) return nullptr;
  return std::move(r.plane);
}

bool EncodePng(const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out) {
  if (ColorTypeOf(plane) < 0) return false;
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
  if (w.png == nullptr) return false;
  w.info = png_create_info_struct(w.png);
  return w.info != nullptr && Encode(w, plane, rect, out);
}
