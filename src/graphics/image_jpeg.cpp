// JPEG through libjpeg: colour files become 24-bit planes and grey files
// 8-bit planes with a grey ramp; planes are written as RGB at quality 100.
//
// The library reports errors by longjmp, as in image_png.cpp: functions that
// call into it keep only plain locals, and the caller owns the rest.
#include <csetjmp>
#include <cstdio>
#include <new>

// After <cstdio>: jpeglib.h uses FILE and size_t without declaring them.
#include <jerror.h>
#include <jpeglib.h>

#include "files/exp_file.h"
#include "graphics/blend_tables.h"
#include "graphics/image_codecs.h"

namespace {

constexpr uint32_t kBlockSize = 4096;
// Compressed data can describe a large plain image in few bytes, but not
// without limit: Huffman coding spends at least a bit on every 8 x 8 block.
// Above a million pixels a file must bring a byte per kMaxPixelsPerByte.
constexpr uint64_t kFreePixels = uint64_t{1} << 20;
constexpr uint64_t kMaxPixelsPerByte = 1024;
constexpr uint64_t kMaxPlaneBytes = uint64_t{1} << 30;
// What the decoder itself may take (progressive files keep all coefficients).
constexpr long kMaxLibraryMemory = 1L << 30;

struct ErrorTrap {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<ErrorTrap *>(info->err)->jump, 1); }
void Silent(j_common_ptr) {}

void InstallTrap(ErrorTrap &trap) {
  jpeg_std_error(&trap.manager);
  trap.manager.error_exit = ErrorExit;
  trap.manager.output_message = Silent;
}

// Reads the file in blocks. An empty first block means an empty file; an
// empty later one ends the image, so a cut-off file shows what it has.
struct Source {
  jpeg_source_mgr manager;
  ExpFile *file;
  bool started;
  JOCTET block[kBlockSize];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto *source = reinterpret_cast<Source *>(info->src);
  uint32_t got = 0;
  if (!source->file->Read(source->block, kBlockSize, &got)) got = 0;
  if (got == 0) {
    if (!source->started) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    source->block[0] = 0xFF;
    source->block[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->block;
  source->manager.bytes_in_buffer = got;
  source->started = true;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr &manager = *info->src;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    FillInput(info);
  }
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

struct JpegReader {
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  Source source{};
  std::unique_ptr<Plane> plane;
  std::vector<JSAMPLE> line;  // CMYK samples before conversion

  ~JpegReader() { jpeg_destroy_decompress(&info); }
};

// CMYK samples to blue, green, red. Adobe's files store the inks inverted.
void CmykToPlaneRow(const JSAMPLE *cmyk, uint8_t *row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, row += 3) {
    const uint32_t k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t ink = inverted ? cmyk[c] : 255 - cmyk[c];
      row[2 - c] = static_cast<uint8_t>(ink * k / 255);
    }
  }
}

bool Decode(JpegReader &r) {
  if (setjmp(r.trap.jump)) return false;
  jpeg_create_decompress(&r.info);
  r.info.mem->max_memory_to_use = kMaxLibraryMemory;
  r.source.manager = {nullptr, 0, InitSource, FillInput, SkipInput, jpeg_resync_to_restart, TermSource};
  r.info.src = &r.source.manager;
  jpeg_read_header(&r.info, TRUE);
  r.info.dct_method = JDCT_FLOAT;

  const uint64_t pixels = uint64_t{r.info.image_width} * r.info.image_height;
  if (pixels > kFreePixels && pixels > kMaxPixelsPerByte * static_cast<uint64_t>(r.source.file->Size())) return false;
  if (pixels * 3 > kMaxPlaneBytes) return false;
  int bits;
  switch (r.info.out_color_space) {
    case JCS_RGB:
      r.info.out_color_space = JCS_EXT_BGR;
      bits = 24;
      break;
    case JCS_GRAYSCALE:
      bits = 8;
      break;
    case JCS_CMYK:
      bits = 24;
      break;
    default:
      return false;
  }
  jpeg_start_decompress(&r.info);
  const bool cmyk = r.info.out_color_space == JCS_CMYK;
  if (r.info.output_components != (cmyk ? 4 : bits / 8)) return false;
  r.plane = AllocatePlane(static_cast<int32_t>(r.info.output_width), static_cast<int32_t>(r.info.output_height), bits,
                          bits == 8 ? 256 : 0);
  if (r.plane == nullptr) return false;
  if (bits == 8) {
    uint8_t *table = r.plane->ColorTable();
    for (int i = 0; i < 256; ++i) table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
  }
  if (cmyk) r.line.resize(size_t{r.info.output_width} * 4);
  while (r.info.output_scanline < r.info.output_height) {
    uint8_t *row = r.plane->Row(static_cast<int32_t>(r.info.output_scanline));
    JSAMPROW target = cmyk ? r.line.data() : row;
    if (jpeg_read_scanlines(&r.info, &target, 1) != 1) return false;
    if (cmyk) CmykToPlaneRow(r.line.data(), row, r.info.output_width, r.info.saw_Adobe_marker);
  }
  return true;
}

// Collects the encoder's output in a vector.
struct Destination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t> *out;
  JOCTET block[kBlockSize];
};

bool Append(Destination &d, size_t count) {
  try {
    d.out->insert(d.out->end(), d.block, d.block + count);
  } catch (const std::bad_alloc &) {
    return false;
  }
  d.manager.next_output_byte = d.block;
  d.manager.free_in_buffer = kBlockSize;
  return true;
}

void InitDestination(j_compress_ptr info) {
  auto *d = reinterpret_cast<Destination *>(info->dest);
  d->manager.next_output_byte = d->block;
  d->manager.free_in_buffer = kBlockSize;
}

boolean EmptyOutput(j_compress_ptr info) {
  if (!Append(*reinterpret_cast<Destination *>(info->dest), kBlockSize)) ERREXIT(info, JERR_OUT_OF_MEMORY);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto *d = reinterpret_cast<Destination *>(info->dest);
  if (!Append(*d, kBlockSize - d->manager.free_in_buffer)) ERREXIT(info, JERR_OUT_OF_MEMORY);
}

struct JpegWriter {
  jpeg_compress_struct info{};
  ErrorTrap trap{};
  Destination destination{};
  std::vector<JSAMPLE> line;

  ~JpegWriter() { jpeg_destroy_compress(&info); }
};

// One row of the rectangle as red, green, blue samples.
void RgbRow(const Plane &plane, const PlaneRect &rect, int32_t y, JSAMPLE *out) {
  const uint8_t *row = plane.Row(y);
  for (int32_t x = rect.left; x < rect.right; ++x, out += 3) {
    uint32_t rgb;
    if (plane.bitCount <= 8) {
      rgb = TableColor(plane, PixelIndex(plane, row, x));
    } else if (plane.bitCount == 16) {
      const uint8_t *p = row + 2 * static_cast<size_t>(x);
      rgb = Rgb15Table[(p[0] | p[1] << 8) & 0x7FFF];
    } else {
      const uint8_t *p = row + static_cast<size_t>(x) * plane.BytesPerPixel();
      rgb = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    out[0] = static_cast<JSAMPLE>(rgb >> 16);
    out[1] = static_cast<JSAMPLE>(rgb >> 8);
    out[2] = static_cast<JSAMPLE>(rgb);
  }
}

bool Encode(JpegWriter &w, const Plane &plane, const PlaneRect &rect) {
  if (setjmp(w.trap.jump)) return false;
  jpeg_create_compress(&w.info);
  w.destination.manager.init_destination = InitDestination;
  w.destination.manager.empty_output_buffer = EmptyOutput;
  w.destination.manager.term_destination = TermDestination;
  w.info.dest = &w.destination.manager;
  w.info.image_width = static_cast<JDIMENSION>(rect.right - rect.left);
  w.info.image_height = static_cast<JDIMENSION>(rect.bottom - rect.top);
  w.info.input_components = 3;
  w.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&w.info);
  jpeg_set_quality(&w.info, 100, TRUE);
  jpeg_start_compress(&w.info, TRUE);
  w.line.resize(size_t{w.info.image_width} * 3);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    RgbRow(plane, rect, y, w.line.data());
    JSAMPROW row = w.line.data();
    jpeg_write_scanlines(&w.info, &row, 1);
  }
  jpeg_finish_compress(&w.info);
  return true;
}

}  // namespace

std::unique_ptr<Plane> ReadJpeg(ExpFile &file) {
  if (file.Seek(0, 0) != 0) return nullptr;
  JpegReader r;
  InstallTrap(r.trap);
  r.info.err = &r.trap.manager;
  r.source.file = &file;
  if (!Decode(r)) return nullptr;
  return std::move(r.plane);
}

bool EncodeJpeg(const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out) {
  // Palette planes of other depths than these have no defined pixel layout.
  if (plane.bitCount != 1 && plane.bitCount != 2 && plane.bitCount != 4 && plane.bitCount != 8 &&
      plane.bitCount != 16 && plane.bitCount != 24 && plane.bitCount != 32)
    return false;
  JpegWriter w;
  InstallTrap(w.trap);
  w.info.err = &w.trap.manager;
  w.destination.out = out;
  return Encode(w, plane, rect);
}
