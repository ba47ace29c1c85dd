// ini_seti, ini_sets, ini_geti and ini_gets on the same profile code the host
// reads its configuration with. No file name means the configuration file;
// a name without a folder lives in the Windows folder's stand-in, as the
// profile functions place it; any other name is resolved from the current
// folder.
#include <algorithm>
#include <cstring>
#include <string>

#include "files/directory_search.h"
#include "files/file_system_builtins.h"
#include "platform/ini_profile.h"
#include "platform/path_resolver.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "vm/builtins.h"

namespace {

std::string g_profilePath;

// The host path of a file argument; "" when there is none to use.
std::string ProfileFile(uint32_t address) {
  std::string_view name;
  if (address == 0) return g_profilePath;
  if (!ArenaString(address, &name) || name.empty()) return "";
  if (FolderPartLength(name) != 0) return ResolvePath(name);
  std::string windows = WindowsFolder();
  return windows.empty() ? "" : ResolvePath(name, windows);
}

// A string argument; a null or unreadable one reads as empty, which no
// section or key matches.
std::string_view Text(uint32_t address) {
  std::string_view text;
  return address != 0 && ArenaString(address, &text) ? text : std::string_view();
}

// As the profile functions do, no key removes the whole section and no value
// (ini_sets's null string) removes the key.
uint32_t Write(BuiltinArgs args, const std::string_view *value) {
  std::string path = ProfileFile(args.word(3));
  if (path.empty()) return 0;
  const std::string_view section = Text(args.word(0)), key = Text(args.word(1));
  const bool done = args.word(1) == 0   ? DeleteProfileEntry(path, section, "")
                    : value == nullptr ? DeleteProfileEntry(path, section, key)
                                       : WriteProfileString(path, section, key, *value);
  if (!done) return 0;
  ForgetFolder(HostFolderOf(path));
  return 1;
}

uint32_t IniSeti(BuiltinArgs args) {
  const std::string text = std::to_string(args.integer(2));
  const std::string_view value = text;
  return Write(args, &value);
}

uint32_t IniSets(BuiltinArgs args) {
  std::string_view value;
  if (args.word(2) == 0) return Write(args, nullptr);
  return ArenaString(args.word(2), &value) ? Write(args, &value) : 0;
}

uint32_t IniGeti(BuiltinArgs args) {
  std::string path = ProfileFile(args.word(3));
  int32_t fallback = args.integer(2);
  if (path.empty()) return static_cast<uint32_t>(fallback);
  return static_cast<uint32_t>(ReadProfileInt(path, Text(args.word(0)), Text(args.word(1)), fallback));
}

// Stores text (at most size bytes, which include its terminators) and
// answers count; 0 and nothing stored when the buffer is not script memory.
uint32_t StoreText(uint32_t address, const std::string &text, size_t count) {
  uint8_t *buffer = ArenaSpan(address, static_cast<uint32_t>(text.size()));
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<uint32_t>(count);
}

// No section or no key asks, as of the profile functions, for the section
// names or the section's keys: each name ends in a zero and the list in a
// second one; a list too long for the buffer is cut inside a name and still
// ends in two zeros. The count is the bytes before the last zero.
uint32_t ListNames(BuiltinArgs args, size_t size, const std::string &path) {
  std::string list;
  if (!path.empty())
    for (const std::string &name : ReadProfileNames(path, Text(args.word(0)))) list.append(name).push_back('\0');
  if (list.size() + 1 <= size) return StoreText(args.word(3), list + '\0', list.size());
  if (size < 2) return StoreText(args.word(3), std::string(1, '\0'), 0);
  return StoreText(args.word(3), list.substr(0, size - 2) + std::string(2, '\0'), size - 2);
}

// ini_gets(section, key, default, buffer, size, file): at most size - 1
// bytes and the terminator; the count stored, without it.
uint32_t IniGets(BuiltinArgs args) {
  std::string_view fallback = Text(args.word(2));
  while (fallback.ends_with(' ')) fallback.remove_suffix(1);  // as the profile functions drop them
  int32_t size = args.integer(4);
  if (size <= 0) return 0;
  std::string path = ProfileFile(args.word(5));
  if (args.word(0) == 0 || args.word(1) == 0) return ListNames(args, static_cast<size_t>(size), path);
  std::string value =
      path.empty() ? std::string(fallback) : ReadProfileString(path, Text(args.word(0)), Text(args.word(1)), fallback);
  size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
  return StoreText(args.word(3), value.substr(0, n) + '\0', n);
}

const BuiltinBinding kProfileBuiltins[] = {
    {BI_ini_seti, IniSeti},
    {BI_ini_sets, IniSets},
    {BI_ini_geti, IniGeti},
    {BI_ini_gets, IniGets},
};

}  // namespace

void SetProfilePath(const std::string &hostPath) { g_profilePath = hostPath; }

void BindProfileBuiltins() { BindBuiltins(kProfileBuiltins); }
