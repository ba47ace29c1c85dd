// The system-file record and its built-ins. Writes replace the file in one
// step, so a crash or a full disk never costs the player the previous save.
#include "host/system_file.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_file.h"
#include "platform/path_resolver.h"
#include "vm/builtins.h"
#include "vm/context.h"
#include "vm/program.h"

namespace {

struct SystemFile {
  std::string name;  // CP932; empty: none
  uint32_t block = 0;
  uint32_t size = 0;
  // The block as it was when the program or stack holding it was released:
  // a session that ends by its last thread ending still saves it.
  std::vector<uint8_t> kept;
} g_file;

// Script threads release programs while the UI thread writes at exit.
std::mutex g_mutex;

void KeepBlock(uint32_t address, uint32_t size) {
  std::lock_guard lock(g_mutex);
  if (g_file.name.empty() || !g_file.kept.empty()) return;
  if (g_file.block >= address + uint64_t{size} || address >= g_file.block + uint64_t{g_file.size}) return;
  const uint8_t *block = ArenaView(g_file.block, g_file.size);
  if (block != nullptr) g_file.kept.assign(block, block + g_file.size);
}

// A file shorter than the block fills what it has; the read counts as done
// once the file opened. A block whose memory is gone is not read into.
bool ReadBlock() {
  if (!g_file.kept.empty()) return false;
  uint8_t *block = ArenaSpan(g_file.block, g_file.size);
  HostFile file = HostFile::OpenRead(ResolvePath(g_file.name));
  size_t got = 0;
  return block != nullptr && file.valid() && file.Read(block, g_file.size, &got);
}

// A read-only file refuses the write, as it refuses fopen's; the
// replacement would otherwise go through.
bool WriteBlock() {
  const uint8_t *block = !g_file.kept.empty() ? g_file.kept.data() : ArenaView(g_file.block, g_file.size);
  const std::string path = ResolvePath(g_file.name);
  return block != nullptr && !IsReadOnlyFile(path) && ReplaceFile(path, block, g_file.size);
}

// sysfile(name, block, size): remembers the file even when it does not exist
// yet, so the first session's block is saved too.
uint32_t SysFile(BuiltinArgs args) {
  std::string_view name;
  uint32_t block = args.word(1), size = args.word(2);
  if (args.word(0) == 0 || block == 0 || size == 0 || !ArenaString(args.word(0), &name)) return 0;
  if (name.size() >= kMaxPath) name = name.substr(0, kMaxPath - 1);
  std::lock_guard lock(g_mutex);
  g_file = {std::string(name), block, size, {}};
  return ReadBlock() ? 1 : 0;
}

uint32_t SysIo(BuiltinArgs args) {
  std::lock_guard lock(g_mutex);
  if (g_file.name.empty()) return 0;
  return (args.word(0) != 0 ? WriteBlock() : ReadBlock()) ? 1 : 0;
}

const BuiltinBinding kSystemFileBuiltins[] = {
    {BI_sysfile, SysFile},
    {BI_sysio, SysIo},
};

}  // namespace

void WriteBackSystemFile() {
  std::lock_guard lock(g_mutex);
  if (g_file.name.empty()) return;
  WriteBlock();
  g_file = {};
}

void BindSystemFileBuiltins() {
  BindBuiltins(kSystemFileBuiltins);
  AddReleaseHook(KeepBlock);
}
