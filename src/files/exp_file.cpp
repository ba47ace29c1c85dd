// The expanding reader.
#include "files/exp_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "files/lzw.h"
#include "platform/error_box.h"
#include "platform/text.h"

namespace {

// The next big-endian 32-bit value, as the bit reader delivers it.
bool ReadValue(FastFile &file, uint32_t *value) {
  // The four bytes must all arrive. A short file counts as having no value.
  uint8_t bytes[4];
  uint32_t got;
  if (!file.Read(bytes, 4, &got) || got != 4) return false;
  *value = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  return true;
}

// Expands the rest of file, whose header declared size bytes.
bool Expand(FastFile &file, uint32_t size, std::vector<uint8_t> *out) {
  // The stream is everything after the pack header. A declared size larger than LzwExpansionLimit
  // allows for that stream is refused before anything is allocated for it.
  int64_t streamBytes = file.Size() - kPackHeaderSize;
  if (streamBytes < 0 || size > LzwExpansionLimit(static_cast<uint64_t>(streamBytes))) return false;
  std::vector<uint8_t> stream;
  try {
    stream.resize(static_cast<size_t>(streamBytes));
    out->assign(size, 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  uint32_t got;
  if (!file.Read(stream.data(), static_cast<uint32_t>(stream.size()), &got)) return false;
  // A short read shrinks the stream to what arrived, and the decoder sees only that.
  stream.resize(got);
  return LzwDecode(stream, *out);
}

}  // namespace

// Once a compressed file has been expanded, fast is null and every call below works on data.
int64_t ExpFile::Size() const { return fast ? fast->Size() : static_cast<int64_t>(data.size()); }

int64_t ExpFile::Seek(int64_t distance, int origin) {
  if (fast) return fast->Seek(distance, origin);
  // An unknown origin gives base -1 and fails. The end of the contents is a valid target; anything
  // before the start or past the end is refused.
  int64_t base = origin == 0 ? 0 : origin == 1 ? position : origin == 2 ? static_cast<int64_t>(data.size()) : -1;
  int64_t target = base + distance;
  if (base < 0 || target < 0 || target > static_cast<int64_t>(data.size())) return -1;
  position = static_cast<uint32_t>(target);
  return target;
}

bool ExpFile::Read(void *buffer, uint32_t count, uint32_t *got) {
  if (fast) return fast->Read(buffer, count, got);
  *got = std::min<uint32_t>(count, static_cast<uint32_t>(data.size()) - position);
  if (*got != 0) std::memcpy(buffer, data.data() + position, *got);  // data() may be null when empty
  position += *got;
  return true;
}

std::unique_ptr<ExpFile> OpenExpFile(std::string_view name) {
  auto result = std::unique_ptr<ExpFile>(new (std::nothrow) ExpFile);
  if (result == nullptr) {
    ErrorBox(2, "%s", Cp932("OpenExpFile : メモリ不足です。"));
    return nullptr;
  }
  result->fast = OpenFastFile(name);
  // OpenFastFile has already reported why the file did not open.
  if (result->fast == nullptr) return nullptr;
  uint32_t signature, size;
  // Files shorter than four bytes also take the uncompressed path.
  if (!ReadValue(*result->fast, &signature) || signature != kPackSignature) {
    // Not compressed: serve the file itself, from its start.
    if (result->fast->Seek(0, 0) != 0) return nullptr;
    return result;
  }
  // An expansion failure returns null without a box of its own.
  if (!ReadValue(*result->fast, &size) || !Expand(*result->fast, size, &result->data)) return nullptr;
  // Dropping fast switches the reader to the expanded bytes, from position 0.
  result->fast.reset();
  return result;
}
