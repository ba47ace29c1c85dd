// Loading and saving planes as image files, and the gload and gsave built-ins.
#include "graphics/image_files.h"

#include <algorithm>
#include <new>
#include <string>

#include "files/exp_file.h"
#include "graphics/graphics.h"
#include "graphics/image_codecs.h"
#include "platform/error_box.h"
#include "platform/host_file.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "vm/builtins.h"

namespace {

// Only the tail of the path is case-folded as CP932, so extensions must be passed in lower case:
// "A.PNG" matches ".png". The size check keeps substr in range.
bool EndsWith(std::string_view path, std::string_view extension) {
  return path.size() >= extension.size() && FoldCp932Case(path.substr(path.size() - extension.size())) == extension;
}

// Examples: "a/b.png" gives "a", "/b.png" gives "/", and "b.png" gives ".".
std::string HostFolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A script string argument; false for null and unreadable addresses alike.
// Callers copy it: another script thread may rewrite it during a long load.
bool StringArgument(BuiltinArgs args, int k, std::string_view *out) {
  return args.word(k) != 0 && ArenaString(args.word(k), out);
}

// gload(slot, path)
uint32_t Gload(BuiltinArgs args) {
  std::string_view path;
  if (!StringArgument(args, 1, &path)) return 0;
  return LoadPlane(args.word(0), std::string(path)) ? 1 : 0;
}

// gsave(path, plane, rect or null)
uint32_t Gsave(BuiltinArgs args) {
  std::string_view path;
  if (!StringArgument(args, 0, &path)) return 0;
  PlaneRect rect;
  if (args.word(2) != 0 && !ArenaLoad(args.word(2), &rect)) return 0;
  // A null rect address saves the whole plane. A non-null address that cannot be loaded fails with
  // 0 before any file is touched.
  return SavePlane(std::string(path), args.integer(1), args.word(2) != 0 ? &rect : nullptr) ? 1 : 0;
}

const BuiltinBinding kImageBuiltins[] = {{BI_gload, Gload}, {BI_gsave, Gsave}};

}  // namespace

// Any other name, ".jpeg" and ".bmp" alike, is handled as a bitmap.
ImageFormat ImageFormatOf(std::string_view path) {
  if (EndsWith(path, ".png")) return ImageFormat::Png;
  if (EndsWith(path, ".jpg")) return ImageFormat::Jpeg;
  return ImageFormat::Bmp;
}

std::unique_ptr<Plane> ReadImage(ExpFile &file, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return ReadPng(file);
    case ImageFormat::Jpeg:
      return ReadJpeg(file);
    case ImageFormat::Bmp:
      break;
  }
  return ReadBmp(file);
}

// Entries are stored as blue, green, red, unused. Entry bytes 10 20 30 00 give 0x302010.
uint32_t TableColor(const Plane &plane, uint32_t index) {
  if (index >= static_cast<uint32_t>(plane.colors)) return 0;
  const uint8_t *entry = plane.ColorTable() + 4 * index;
  return static_cast<uint32_t>(entry[2]) << 16 | entry[1] << 8 | entry[0];
}

// Example: a 4-bit pixel at x = 3 gives first = 12, byte 1 and shift 8 - 4 - 4 = 0, so it is the
// low nibble of byte 1. A 1-bit pixel at x = 0 is shifted by 7.
uint32_t PixelIndex(const Plane &plane, const uint8_t *row, int32_t x) {
  const uint32_t bits = static_cast<uint32_t>(plane.bitCount);
  const uint64_t first = static_cast<uint64_t>(x) * bits;
  // The leftmost pixel of a byte is in its high bits.
  return (row[first / 8] >> (8 - bits - first % 8)) & ((1u << bits) - 1);
}

// The rect is clipped to the plane before encoding. For a 100x50 plane, {-10, 0, 40, 80} becomes
// {0, 0, 40, 50}. A rect that clips to nothing fails without calling an encoder. An encoder's
// bad_alloc becomes false.
bool EncodeImage(const Plane &plane, const PlaneRect *rect, ImageFormat format, std::vector<uint8_t> *out) {
  PlaneRect part{0, 0, plane.width, plane.height};
  if (rect != nullptr) {
    part = {std::max(part.left, rect->left), std::max(part.top, rect->top), std::min(part.right, rect->right),
            std::min(part.bottom, rect->bottom)};
  }
  if (part.right <= part.left || part.bottom <= part.top) return false;
  try {
    switch (format) {
      case ImageFormat::Png:
        return EncodePng(plane, part, out);
      case ImageFormat::Jpeg:
        return EncodeJpeg(plane, part, out);
      case ImageFormat::Bmp:
        break;
    }
    return EncodeBmp(plane, part, out);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The slot is prepared before the file is opened. An open or read failure shows one error box
// naming the path and places nothing. On success the plane keeps the path as its name.
bool LoadPlane(uint32_t slotArgument, std::string_view path) {
  const int32_t slot = PrepareSlot(slotArgument);
  if (slot < 0) return false;
  std::unique_ptr<ExpFile> file = OpenExpFile(path);
  std::unique_ptr<Plane> plane = file != nullptr ? ReadImage(*file, ImageFormatOf(path)) : nullptr;
  if (plane == nullptr) {
    ErrorBox(1, Cp932("LoadPlane : 画像ファイルの読み込みに失敗しました。\nFile : %s"), std::string(path).c_str());
    return false;
  }
  plane->name = path;
  PlacePlane(slot, std::move(plane));
  return true;
}

// A plane number with no plane fails silently. Every other failure, encoding or writing, shows the
// error box. The file is replaced only after encoding succeeds. ForgetFolder runs after any write
// attempt, even a failed one.
bool SavePlane(std::string_view path, int32_t number, const PlaneRect *rect) {
  const Plane *plane = FindPlane(number);
  if (plane == nullptr) return false;
  std::vector<uint8_t> bytes;
  bool saved = EncodeImage(*plane, rect, ImageFormatOf(path), &bytes);
  if (saved) {
    const std::string hostPath = ResolvePath(path);
    saved = ReplaceFile(hostPath, bytes.data(), bytes.size());
    ForgetFolder(HostFolderOf(hostPath));
  }
  if (!saved)
    ErrorBox(1, Cp932("SavePlane : 画像ファイルの書き込みに失敗しました。\nFile : %s"), std::string(path).c_str());
  return saved;
}

void BindImageBuiltins() { BindBuiltins(kImageBuiltins); }
