// splitpath, makepath and hash32.
//
// Paths are CP932: separators and dots count only on character boundaries,
// so a trail byte 0x5C is not a `\`. splitpath walks them as the string
// built-ins do, a lead byte before the terminator ending the path.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"

namespace {

constexpr size_t kDriveLimit = 2;
constexpr size_t kPartLimit = 255;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The longest prefix of at most kPartLimit bytes that ends on a character
// boundary.
std::string_view Bounded(std::string_view text) { return Cp932Prefix(text, kPartLimit, Cp932Rule::kLoneLeadEnds); }

struct PathParts {
  std::string drive, dir, fname, ext;
};

// A component longer than its limit is cut at a character boundary: callers
// size their buffers by the limits, so writing more would run over them, and
// a shortened name is more use to a script than a call that fails outright.
PathParts Split(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    parts.drive = path.substr(0, kDriveLimit);
    path.remove_prefix(kDriveLimit);
  }
  size_t dirEnd = 0, dot = std::string_view::npos;
  Cp932Cursor c(path, Cp932Rule::kLoneLeadEnds);
  for (; !c.AtEnd(); c.Next()) {
    if (IsPathSeparator(c.Code())) dirEnd = c.Position() + 1;
    if (c.Code() == '.') dot = c.Position();
  }
  size_t end = c.Position();
  if (dot == std::string_view::npos || dot < dirEnd) dot = end;
  parts.dir = Bounded(path.substr(0, dirEnd));
  parts.fname = Bounded(path.substr(dirEnd, dot - dirEnd));
  parts.ext = Bounded(path.substr(dot, end - dot));
  return parts;
}

// Writes text and its terminator at address.
bool Put(uint32_t address, std::string_view text) {
  uint8_t *out = ArenaSpan(address, static_cast<uint32_t>(text.size() + 1));
  if (out == nullptr) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  return true;
}

// Outputs at address 0 are skipped, the others written each on its own; 0
// when the path or any output range is bad.
uint32_t Splitpath(BuiltinArgs args) {
  std::string_view path;
  if (!ArenaString(args.word(0), &path)) return 0;
  PathParts parts = Split(path);
  const std::string *texts[] = {&parts.drive, &parts.dir, &parts.fname, &parts.ext};
  bool ok = true;
  for (int k = 0; k < 4; k++) {
    uint32_t out = args.word(k + 1);
    if (out != 0 && !Put(out, *texts[k])) ok = false;
  }
  return ok ? 1 : 0;
}

// A part at address 0 is empty; one that cannot be read fails the call.
bool ReadPart(uint32_t address, std::string_view *text) {
  *text = {};
  return address == 0 || ArenaString(address, text);
}


uint32_t Makepath(BuiltinArgs args) {
  std::string_view drive, dir, fname, ext;
  if (!ReadPart(args.word(1), &drive) || !ReadPart(args.word(2), &dir) || !ReadPart(args.word(3), &fname) ||
      !ReadPart(args.word(4), &ext))
    return 0;
  std::string path;
  // The drive's first character; a lone lead byte counts as one here.
  if (!drive.empty()) path.append(Cp932Cursor(drive).Character()).append(":");
  path += dir;
  // The folder part is the whole dir exactly when dir ends in a separator.
  if (!dir.empty() && FolderPartLength(dir) != dir.size()) path += '\\';
  path += fname;
  if (!ext.empty() && ext[0] != '.') path += '.';
  path += ext;
  return Put(args.word(0), path) ? 1 : 0;
}

constexpr uint32_t kHashModulus = 65521;
constexpr size_t kHashBlock = 5552;  // the longest run before b could overflow 32 bits

uint32_t Hash32(BuiltinArgs args) {
  std::string_view s;
  if (!ArenaString(args.word(0), &s)) return 0;
  uint32_t a = 0, b = 0;
  for (size_t start = 0; start < s.size(); start += kHashBlock) {
    for (char c : s.substr(start, kHashBlock)) {
      a += static_cast<uint8_t>(c);
      b += a;
    }
    a %= kHashModulus;
    b %= kHashModulus;
  }
  return a + b * 65536;
}

const BuiltinBinding kPathBuiltins[] = {
    {BI_splitpath, Splitpath},
    {BI_makepath, Makepath},
    {BI_hash32, Hash32},
};

}  // namespace

void BindPathBuiltins() { BindBuiltins(kPathBuiltins); }
