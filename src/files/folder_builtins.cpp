// Folders and files: dir_getpath ... file_settime. The Windows rules the
// host file system does not enforce by itself are checked here: a read-only
// file cannot be deleted or replaced by a copy, an existing destination
// fails a move, and attributes and times are translated both ways.
#include <cstring>
#include <string>

#include "files/directory_search.h"
#include "files/file_system_builtins.h"
#include "files/find_names.h"
#include "platform/host_file.h"
#include "platform/path_resolver.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "vm/builtins.h"
#include "vm/program.h"

namespace {

constexpr uint32_t kFailed = static_cast<uint32_t>(-1);

// The local time record: eight 16-bit fields.
struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// The host path of a name argument; false when it cannot be read or is empty.
bool PathArgument(BuiltinArgs args, int k, std::string *path) {
  std::string_view name;
  if (!ArenaString(args.word(k), &name) || name.empty()) return false;
  *path = ResolvePath(name);
  return true;
}

// Stores a folder in a 260-byte buffer as scripts get folders: CP932, ending
// in a separator. The buffer is cleared first; a result that does not fit
// leaves it empty and gives 0.
uint32_t StoreFolder(uint32_t address, const std::string &hostFolder) {
  uint8_t *buffer = ArenaSpan(address, kMaxPath);
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, kMaxPath);
  std::string folder = ScriptName(hostFolder);
  if (folder.empty()) return 0;
  if (FolderPartLength(folder) != folder.size()) folder += '/';
  if (folder.size() >= kMaxPath) return 0;
  std::memcpy(buffer, folder.data(), folder.size());
  return static_cast<uint32_t>(folder.size());
}

void Forget(const std::string &path) { ForgetFolder(HostFolderOf(path)); }

uint32_t DirGetpath(BuiltinArgs args) { return StoreFolder(args.word(1), ShellFolder(args.integer(0))); }

uint32_t DirGetcur(BuiltinArgs args) { return StoreFolder(args.word(0), CurrentFolder()); }

uint32_t DirSetcur(BuiltinArgs args) {
  std::string path;
  if (!PathArgument(args, 0, &path) || !ChangeFolder(path)) return 0;
  ForgetAllFolders();  // relative names are cached by their relative paths
  return 1;
}

uint32_t DirCreate(BuiltinArgs args) {
  std::string path;
  if (!PathArgument(args, 0, &path) || !MakeFolder(path)) return 0;
  Forget(path);
  return 1;
}

uint32_t DirDelete(BuiltinArgs args) {
  std::string path;
  if (!PathArgument(args, 0, &path) || !RemoveFolder(path)) return 0;
  ForgetFolder(path);
  Forget(path);
  return 1;
}

// file_copy(source, destination, failIfExists). A file is never copied onto
// itself (Windows refuses: it is open for reading).
uint32_t FileCopy(BuiltinArgs args) {
  std::string from, to;
  if (!PathArgument(args, 0, &from) || !PathArgument(args, 1, &to) || from == to) return 0;
  bool replace = args.word(2) == 0;
  HostEntryInfo existing;
  if (StatEntry(to, &existing) && (!replace || existing.directory || !existing.writable)) return 0;
  if (!CopyHostFile(from, to, replace)) return 0;
  Forget(to);
  return 1;
}

// A destination that finds the source itself only changes the case of its
// name, as Windows allows: the last component takes the script's spelling.
// False when the spelling is the same and there is nothing to do.
bool Respelt(std::string_view scriptName, std::string *path) {
  std::string_view last = scriptName.substr(FolderPartLength(scriptName));
  std::string host;
  if (!ConvertCp932ToUtf8(last, &host)) host = last;
  const size_t slash = path->rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (host.empty() || path->compare(start, std::string::npos, host) == 0) return false;
  path->replace(start, std::string::npos, host);
  return true;
}

uint32_t FileMove(BuiltinArgs args) {
  std::string from, to;
  std::string_view target;
  HostEntryInfo info;
  if (!PathArgument(args, 0, &from) || !PathArgument(args, 1, &to) || !StatEntry(from, &info)) return 0;
  if (from == to && (!ArenaString(args.word(1), &target) || !Respelt(target, &to))) return 1;
  if (!MoveEntry(from, to)) return 0;
  ForgetFolder(from);
  Forget(from);
  Forget(to);
  return 1;
}

uint32_t FileDelete(BuiltinArgs args) {
  std::string path;
  HostEntryInfo info;
  if (!PathArgument(args, 0, &path) || !StatEntry(path, &info) || info.directory || !info.writable || !RemoveFile(path))
    return 0;
  Forget(path);
  return 1;
}

// The first entry a name (wildcards allowed) finds.
bool FirstFound(BuiltinArgs args, FoundEntry *entry) {
  std::string_view name;
  if (!ArenaString(args.word(0), &name)) return false;
  std::vector<FoundEntry> found = SearchFolder(name, false);
  if (found.empty()) return false;
  *entry = std::move(found[0]);
  return true;
}

uint32_t FileSize(BuiltinArgs args) {
  FoundEntry entry;
  return FirstFound(args, &entry) && !entry.info.directory ? static_cast<uint32_t>(entry.info.size) : 0;
}

uint32_t FileCheck(BuiltinArgs args) {
  FoundEntry entry;
  return FirstFound(args, &entry) ? 1 : 0;
}

uint32_t FileGetattr(BuiltinArgs args) {
  std::string_view name;
  HostEntryInfo info;
  if (!ArenaString(args.word(0), &name) || name.empty() || HasWildcards(name)) return kFailed;
  std::string path = ResolvePath(name);
  if (!StatEntry(path, &info)) return kFailed;
  size_t slash = path.rfind('/');
  return EntryAttributes(slash == std::string::npos ? path : path.substr(slash + 1), info);
}

// Only read-only has a host counterpart (the write permission), and only for
// files; the other bits are accepted and have no effect.
uint32_t FileSetattr(BuiltinArgs args) {
  std::string path;
  HostEntryInfo info;
  if (!PathArgument(args, 0, &path) || !StatEntry(path, &info)) return 0;
  bool writable = (args.word(1) & kAttributeReadOnly) == 0;
  if (info.directory || info.writable == writable) return 1;
  return SetWritable(path, writable) ? 1 : 0;
}

SystemTime LocalSystemTime(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / 1'000'000'000, rest = nanoseconds % 1'000'000'000;
  if (rest < 0) {
    seconds--;
    rest += 1'000'000'000;
  }
  CivilTime t = LocalTimeOf(seconds);
  auto field = [](int value) { return static_cast<uint16_t>(value); };
  return {field(t.year), field(t.month),  field(t.dayOfWeek), field(t.day),
          field(t.hour), field(t.minute), field(t.second),    static_cast<uint16_t>(rest / 1'000'000)};
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The moment a local time record names; false for a record the system's
// conversion would refuse (a field out of its range, a year outside 1601..30827).
bool NanosecondsOfSystemTime(const SystemTime &t, int64_t *nanoseconds) {
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.milliseconds > 999)
    return false;
  int days = kDays[t.month - 1] + (t.month == 2 && IsLeapYear(t.year) ? 1 : 0);
  if (t.day < 1 || t.day > days) return false;
  int64_t seconds;
  if (!SecondsOfLocalTime({t.year, t.month, 0, t.day, t.hour, t.minute, t.second}, &seconds)) return false;
  *nanoseconds = seconds * 1'000'000'000 + int64_t{t.milliseconds} * 1'000'000;
  return true;
}

// file_gettime(name, creation, access, write): each address 0 or a record to fill.
uint32_t FileGettime(BuiltinArgs args) {
  std::string path;
  uint8_t *records[3];
  for (int k = 0; k < 3; k++) {
    uint32_t address = args.word(k + 1);
    records[k] = address != 0 ? ArenaSpan(address, sizeof(SystemTime)) : nullptr;
    if (address != 0 && records[k] == nullptr) return 0;
  }
  HostEntryInfo info;
  if (!PathArgument(args, 0, &path) || !StatOpenedFile(path, &info)) return 0;
  const int64_t times[3] = {info.created, info.accessed, info.written};
  for (int k = 0; k < 3; k++) {
    if (records[k] == nullptr) continue;
    SystemTime local = LocalSystemTime(times[k]);
    std::memcpy(records[k], &local, sizeof local);
  }
  return 1;
}

// file_settime(name, creation, access, write): the creation time cannot be
// set on the host and is ignored; a record that names no valid time leaves
// its time unchanged.
uint32_t FileSettime(BuiltinArgs args) {
  std::string path;
  int64_t times[2];
  const int64_t *given[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; k++) {
    uint32_t address = args.word(k + 2);
    SystemTime record;
    if (address == 0) continue;
    if (!ArenaLoad(address, &record)) return 0;
    if (NanosecondsOfSystemTime(record, &times[k])) given[k] = &times[k];
  }
  // The read-only attribute keeps the file from being opened for writing,
  // whoever runs the game.
  HostEntryInfo info;
  if (!PathArgument(args, 0, &path) || !StatEntry(path, &info) || !info.writable) return 0;
  return SetFileTimes(path, given[0], given[1]) ? 1 : 0;
}

const BuiltinBinding kFolderBuiltins[] = {
    {BI_dir_getpath, DirGetpath},   {BI_dir_getcur, DirGetcur},     {BI_dir_setcur, DirSetcur},
    {BI_dir_create, DirCreate},     {BI_dir_delete, DirDelete},     {BI_file_copy, FileCopy},
    {BI_file_move, FileMove},       {BI_file_delete, FileDelete},   {BI_file_size, FileSize},
    {BI_file_check, FileCheck},     {BI_file_getattr, FileGetattr}, {BI_file_setattr, FileSetattr},
    {BI_file_gettime, FileGettime}, {BI_file_settime, FileSettime},
};

}  // namespace

void BindFolderBuiltins() { BindBuiltins(kFolderBuiltins); }

void BindFileSystemBuiltins() {
  BindStreamBuiltins();
  BindSearchBuiltins();
  BindFolderBuiltins();
  BindProfileBuiltins();
}
