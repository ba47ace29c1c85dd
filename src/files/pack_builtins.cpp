// Pack-file handles, compressed files written by scripts, and mload.
#include <memory>
#include <string>

#include "files/exp_file.h"
#include "files/lzw.h"
#include "files/pack_files.h"
#include "platform/error_box.h"
#include "platform/text.h"
#include "platform/host_file.h"
#include "platform/path_resolver.h"
#include "vm/builtins.h"

namespace {

// Size of each piece CompressToFile hands to the host file: a 40000-byte file goes out as two
// writes of 16384 bytes and a last one of 7232.
constexpr size_t kWriteBuffer = 16384;

// One slot per script handle, handle h living in slot h - 1; an empty slot is a free handle, and
// resetting a slot closes its file.
std::unique_ptr<ExpFile> g_packs[kPackHandles];

// Handles outside 1..16 and closed slots give null, which each caller turns into its own failure
// answer.
ExpFile *Pack(int32_t handle) { return handle >= 1 && handle <= kPackHandles ? g_packs[handle - 1].get() : nullptr; }

// The folder part of a host path: "a/b.dat" gives "a", "/b.dat" gives "/", and "b.dat" gives ".".
std::string HostFolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A script's file name; false when it does not lie in script memory.
bool NameArgument(BuiltinArgs args, int k, std::string *name) {
  std::string_view view;
  if (!ArenaString(args.word(k), &view)) return false;
  name->assign(view);
  return true;
}

// A size of 0 or less, or a block that ArenaView gives no view of, passes null data, so
// CompressToFile writes just the header and answers false.
uint32_t PackSave(BuiltinArgs args) {
  std::string name;
  if (!NameArgument(args, 0, &name)) return 0;
  int32_t size = args.integer(2);
  const uint8_t *data = size > 0 ? ArenaView(args.word(1), static_cast<uint32_t>(size)) : nullptr;
  return CompressToFile(name, data, size);
}

// Takes the lowest free slot; if opening fails, that slot stays empty and 0 is answered without
// trying later slots. With all sixteen in use, also 0.
uint32_t PackOpen(BuiltinArgs args) {
  std::string name;
  if (!NameArgument(args, 0, &name)) return 0;
  for (int slot = 0; slot < kPackHandles; slot++) {
    if (g_packs[slot] != nullptr) continue;
    g_packs[slot] = OpenExpFile(name);
    return g_packs[slot] != nullptr ? static_cast<uint32_t>(slot + 1) : 0;
  }
  return 0;
}

uint32_t PackClose(BuiltinArgs args) {
  int32_t handle = args.integer(0);
  // Any handle in 1..16 answers 1, whether or not its slot was open.
  if (handle < 1 || handle > kPackHandles) return 0;
  g_packs[handle - 1].reset();
  return 1;
}

uint32_t PackRead(BuiltinArgs args) {
  ExpFile *pack = Pack(args.integer(0));
  int32_t count = args.integer(2);
  // A negative count gets no buffer, so it fails like a bad handle: -1 as an unsigned value.
  uint8_t *buffer = count >= 0 ? ArenaSpan(args.word(1), static_cast<uint32_t>(count)) : nullptr;
  uint32_t got;
  if (pack == nullptr || buffer == nullptr || !pack->Read(buffer, static_cast<uint32_t>(count), &got))
    return static_cast<uint32_t>(-1);
  return got;
}

uint32_t PackSeek(BuiltinArgs args) {
  ExpFile *pack = Pack(args.integer(0));
  return static_cast<uint32_t>(pack != nullptr ? pack->Seek(args.integer(1), args.integer(2)) : -1);
}

uint32_t PackSize(BuiltinArgs args) {
  ExpFile *pack = Pack(args.integer(0));
  return static_cast<uint32_t>(pack != nullptr ? pack->Size() : -1);
}

// mload(path, offset, length): the file (length bytes of it from offset, or
// all of it when length <= 0) in a new script block, or 0.
uint32_t Mload(BuiltinArgs args) {
  std::string name;
  if (!NameArgument(args, 0, &name)) return 0;
  std::unique_ptr<ExpFile> file = OpenExpFile(name);
  if (file == nullptr) return 0;
  // A positive length is taken as given, even past the file's end, where the short read leaves
  // zeros; otherwise the whole file's size.
  int64_t length = args.integer(2) > 0 ? args.integer(2) : file->Size();
  if (length < 0 || length > 0xFFFFFFFF) return 0;
  uint32_t size = static_cast<uint32_t>(length);
  uint32_t block = ArenaAlloc(size, true);
  if (block == 0) return 0;
  int32_t offset = args.integer(1);
  // An offset of 0 or less reads from the start; origin 0 counts from the file's start.
  if (offset > 0) file->Seek(offset, 0);
  uint32_t got;
  file->Read(ArenaSpan(block, size), size, &got);  // a short read leaves the rest zero
  return block;
}

const BuiltinBinding kFileBuiltins[] = {
    {BI_pack_save, PackSave}, {BI_pack_open, PackOpen}, {BI_pack_close, PackClose}, {BI_pack_read, PackRead},
    {BI_pack_seek, PackSeek}, {BI_pack_size, PackSize}, {BI_mload, Mload},
};

}  // namespace

bool CompressToFile(std::string_view name, const uint8_t *data, int32_t size) {
  std::string hostPath = ResolvePath(name);
  HostFile file = HostFile::Create(hostPath);
  // The folder is forgotten as soon as creation is tried, whether or not it succeeded.
  ForgetFolder(HostFolderOf(hostPath));
  if (!file.valid()) {
    ErrorBox(2, Cp932("ファイルの作成に失敗しました FILE - %s"), std::string(name).c_str());
    return false;
  }
  // The header declares size even when no code stream follows it.
  std::vector<uint8_t> bytes = PackHeader(static_cast<uint32_t>(size));
  bool encoded = data != nullptr && size > 0;
  if (encoded) {
    std::vector<uint8_t> stream = LzwEncode(std::span(data, static_cast<size_t>(size)));
    bytes.insert(bytes.end(), stream.begin(), stream.end());
  }
  // Written in buffer-sized pieces, as the bit writer flushes them.
  size_t done = 0;
  // Whole pieces go out while at least 16384 bytes remain; the final write takes the rest, which
  // may be no bytes at all.
  for (; bytes.size() - done >= kWriteBuffer; done += kWriteBuffer) {
    if (!file.Write(bytes.data() + done, kWriteBuffer)) {
      ErrorBox(2, "%s", Cp932("ビットデータの書き込みに失敗しました"));
      return false;
    }
  }
  if (!file.Write(bytes.data() + done, bytes.size() - done)) {
    ErrorBox(2, "%s", Cp932("ファイルの書き込みに失敗しました"));
    return false;
  }
  // True only when a code stream was written; null or empty data leaves a header-only file and
  // answers false.
  return encoded;
}

void ClosePackFiles() {
  for (auto &pack : g_packs) pack.reset();
}

void BindFileBuiltins() { BindBuiltins(kFileBuiltins); }
