// Difference images (DIFF): a 32-byte header and a run stream of changed
// pixels, applied to a plane from a file (dload) or from script memory (dcopy).
//
// The stream comes from outside and is trusted with nothing. It is walked
// once to check that it reaches its end marker within the bytes there are,
// and only then applied, so a broken image changes nothing. The length of an
// image in script memory is unknown: every read goes through the arena's
// checks and stops where the mapped memory does. Pixels that the stream
// places outside the plane are dropped; its header RECT only decides whether
// the image is accepted.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "files/exp_file.h"
#include "graphics/diff_image.h"
#include "graphics/plane.h"

namespace {

// Difference images are small patches of a screen; a file beyond this is
// not one, and is not read into memory.
constexpr int64_t kMaxDiffFileBytes = int64_t{64} << 20;

struct DiffHeader {
  char magic[4];
  uint8_t reserved[8];
  int32_t bitCount;
  PlaneRect rect;  // relative to the placement point
};
static_assert(sizeof(DiffHeader) == 32);

// The bytes of an image: a file read into host memory, or script memory.
class DiffBytes {
 public:
  explicit DiffBytes(std::span<const uint8_t> file) : file_(file) {}
  explicit DiffBytes(uint32_t address) : address_(address), inScriptMemory_(true) {}

  // The count bytes at offset, or null when they are not all there.
  const uint8_t *At(uint64_t offset, uint32_t count) const {
    if (!inScriptMemory_) return offset + count <= file_.size() ? file_.data() + offset : nullptr;
    const uint64_t start = address_ + offset;
    return start + count <= (uint64_t{1} << 32) ? ArenaSpan(static_cast<uint32_t>(start), count) : nullptr;
  }

 private:
  std::span<const uint8_t> file_;
  uint32_t address_ = 0;
  bool inScriptMemory_ = false;
};

// Copies count pixels to (x, y), dropping those outside the plane.
void PutPixels(const Plane &plane, int64_t x, int64_t y, const uint8_t *pixels, uint32_t count) {
  if (y >= plane.height || x >= plane.width) return;
  const int64_t n = std::min<int64_t>(count, plane.width - x);
  const int32_t bytes = plane.BytesPerPixel();
  std::memcpy(plane.Row(static_cast<int32_t>(y)) + x * bytes, pixels, static_cast<size_t>(n * bytes));
}

// Walks the run stream with the cursor starting at (x, y): the pixels go to
// the plane, or nowhere when it is null. True when the end marker is reached.
bool RunStream(const DiffBytes &image, const Plane *plane, int32_t bytesPerPixel, int64_t x, int64_t y) {
  uint64_t at = sizeof(DiffHeader);
  int64_t cursor = x;
  for (;;) {
    const uint8_t *code = image.At(at++, 1);
    if (code == nullptr) return false;
    if (*code != 0) {
      cursor += *code;
      continue;
    }
    const uint8_t *op = image.At(at++, 1);
    if (op == nullptr) return false;
    if (*op == 1) return true;
    if (*op == 0) {
      cursor = x;
      ++y;
      continue;
    }
    const uint32_t count = *op - 1u;
    const uint8_t *pixels = image.At(at, count * bytesPerPixel);
    if (pixels == nullptr) return false;
    if (plane != nullptr) PutPixels(*plane, cursor, y, pixels, count);
    at += count * bytesPerPixel;
    cursor += count;
  }
}

uint32_t ApplyDiff(const Plane &plane, int32_t x, int32_t y, const DiffBytes &image, uint32_t rectAddress) {
  const uint8_t *head = image.At(0, sizeof(DiffHeader));
  if (head == nullptr) return 0;
  DiffHeader header;
  std::memcpy(&header, head, sizeof header);
  if (rectAddress != 0 && !ArenaStore(rectAddress, header.rect)) return 0;
  if (std::memcmp(header.magic, "DIFF", 4) != 0 || header.bitCount != plane.bitCount) return 0;
  // Pixels of fewer than 8 bits cannot be addressed by a byte stream.
  if (plane.bitCount != 8 && plane.bitCount != 16 && plane.bitCount != 24 && plane.bitCount != 32) return 0;
  const PlaneRect &r = header.rect;
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  if (int64_t{x} + r.left < 0 || int64_t{y} + r.top < 0 || int64_t{x} + r.right > plane.width ||
      int64_t{y} + r.bottom > plane.height)
    return 0;
  if (!RunStream(image, nullptr, plane.BytesPerPixel(), x, y)) return 0;
  // Script memory may change in between; the second walk checks every read again.
  RunStream(image, &plane, plane.BytesPerPixel(), x, y);
  return 1;
}

// The whole file, or false.
bool ReadWholeFile(const std::string &name, std::vector<uint8_t> *data) {
  std::unique_ptr<ExpFile> file = OpenExpFile(name);
  if (file == nullptr) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > kMaxDiffFileBytes) return false;
  data->resize(static_cast<size_t>(size));
  size_t filled = 0;
  uint32_t got = 0;
  while (filled < data->size()) {
    if (!file->Read(data->data() + filled, static_cast<uint32_t>(data->size() - filled), &got)) return false;
    if (got == 0) break;
    filled += got;
  }
  data->resize(filled);
  return true;
}

}  // namespace

// dload(plane, x, y, path, rect)
uint32_t DLoadBuiltin(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  const int32_t x = args.integer(1), y = args.integer(2);
  std::string_view name;
  if (plane == nullptr || x < 0 || y < 0 || !ArenaString(args.word(3), &name)) return 0;
  std::vector<uint8_t> data;
  if (!ReadWholeFile(std::string(name), &data)) return 0;
  return ApplyDiff(*plane, x, y, DiffBytes(data), args.word(4));
}

// dcopy(plane, x, y, image, rect)
uint32_t DCopyBuiltin(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  const int32_t x = args.integer(1), y = args.integer(2);
  if (plane == nullptr || x < 0 || y < 0 || args.word(3) == 0) return 0;
  return ApplyDiff(*plane, x, y, DiffBytes(args.word(3)), args.word(4));
}
