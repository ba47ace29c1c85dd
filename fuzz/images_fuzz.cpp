// Arbitrary bytes as a BMP, PNG or JPEG file, or as a difference image given
// to dcopy: each must give a plane (or an applied image) or a refusal, never
// a crash, an over-read or an allocation the file cannot justify. A plane
// that loads is written back in every format, so odd planes reach the
// writers too.
//
// The first byte chooses the reader (its value mod 4: BMP, PNG, JPEG, DIFF)
// and the rest is the file. TAMRIS_FUZZ_READER=bmp|png|jpeg|diff fixes the
// reader instead; the first byte is then skipped all the same, so one corpus
// serves both ways. PNG chunks get their CRCs recomputed, so that changed
// headers reach the reader instead of failing the check.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/exp_file.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/image_files.h"
#include "graphics/plane.h"
#include "platform/error_box.h"
#include "vm/builtins.h"

namespace {

enum Reader { kBmp, kPng, kJpeg, kDiff, kFromInput };

// Planes this small are re-encoded; larger ones cost too much per input.
constexpr int64_t kMaxEncodedPixels = 1 << 16;

Reader FixedReader() {
  const char *name = std::getenv("TAMRIS_FUZZ_READER");
  if (name == nullptr) return kFromInput;
  const std::string_view names[] = {"bmp", "png", "jpeg", "diff"};
  for (int i = 0; i < 4; ++i)
    if (names[i] == name) return static_cast<Reader>(i);
  std::abort();
}

uint32_t Crc32(const uint8_t *data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void FixChunkCrcs(std::vector<uint8_t> &png) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint64_t length = uint64_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (length > png.size() - at - 12) break;
    const uint32_t crc = Crc32(&png[at + 4], 4 + length);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

void ReadImageFile(const uint8_t *data, size_t size, ImageFormat format) {
  if (size == 0) return;  // every reader refuses an empty file (tested)
  ExpFile file;
  file.data.assign(data, data + size);
  if (format == ImageFormat::Png) FixChunkCrcs(file.data);
  std::unique_ptr<Plane> plane = ReadImage(file, format);
  if (plane == nullptr || int64_t{plane->width} * plane->height > kMaxEncodedPixels) return;
  const PlaneRect inner{1, 1, plane->width - 1, plane->height};
  for (ImageFormat out : {ImageFormat::Bmp, ImageFormat::Png, ImageFormat::Jpeg}) {
    std::vector<uint8_t> bytes;
    EncodeImage(*plane, nullptr, out, &bytes);
    EncodeImage(*plane, &inner, out, &bytes);
  }
}

// dcopy of the image at (3, 2) of a 32-bit and an 8-bit plane. The stream
// has no length and is trusted to end, so end markers follow the data: more
// pairs of 0, 1 than the longest run of pixels can swallow, so the walk stops
// there from any position. Without them dcopy would read on through whatever
// script memory follows.
void CopyDifference(const uint8_t *data, size_t size) {
  constexpr uint32_t kEndMarkers = 2 * (254 * 4 / 2 + 2);
  const uint32_t image = ArenaAlloc(static_cast<uint32_t>(size) + kEndMarkers, false);
  const uint32_t args = ArenaAlloc(5 * 4 + 16, true);
  if (image == 0 || args == 0) std::abort();
  uint8_t *copy = ArenaSpan(image, static_cast<uint32_t>(size) + kEndMarkers);
  std::memcpy(copy, data, size);
  for (uint32_t i = 0; i < kEndMarkers; ++i) copy[size + i] = i % 2;
  for (uint32_t plane : {1u, 2u}) {
    const uint32_t words[5] = {plane, 3, 2, image, args + 20};
    std::memcpy(ArenaSpan(args, sizeof words), words, sizeof words);
    BuiltinTable[BI_dcopy].handler(BuiltinArgs{args});
  }
  ArenaFree(args);
  ArenaFree(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Reader fixed = [] {
    SetErrorLevel(0);
    BuildBlendTables();
    BindGraphicsBuiltins();
    PlacePlane(1, CreatePlane(40, 30, 32));
    PlacePlane(2, CreatePlane(40, 30, 8));
    return FixedReader();
  }();
  if (size == 0) return 0;
  const Reader reader = fixed != kFromInput ? fixed : static_cast<Reader>(data[0] % 4);
  ++data, --size;
  switch (reader) {
    case kBmp:
      ReadImageFile(data, size, ImageFormat::Bmp);
      break;
    case kPng:
      ReadImageFile(data, size, ImageFormat::Png);
      break;
    case kJpeg:
      ReadImageFile(data, size, ImageFormat::Jpeg);
      break;
    default:
      CopyDifference(data, size);
      break;
  }
  return 0;
}
