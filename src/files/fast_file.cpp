// The file opener: plain files, the data disc and archive members.
#include "files/fast_file.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "files/archive.h"
#include "platform/error_box.h"
#include "platform/file_system.h"
#include "platform/path_resolver.h"
#include "platform/text.h"

namespace {

constexpr int kArchives = 1;    // FileSystem bit: members of archives
constexpr int kPlainFiles = 2;  // FileSystem bit: plain files
constexpr uint64_t kOpenArchives = 64;

std::string g_discRoot;
int32_t g_kinds = kArchives;
std::string g_discFolder;

}  // namespace

struct ArchiveFile {
  FileIdentity identity;  // of the file as it was read
  HostFile file;          // read-only; members read it by offset
  ArchiveDirectory directory;
};

namespace {

struct OpenArchive {
  std::shared_ptr<const ArchiveFile> archive;
  uint64_t lastUse;
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, OpenArchive> g_archives;  // by host path
uint64_t g_uses = 0;

// name on the data disc: a folder that does not start at the disc's root
// lies under CD-DIR; a drive in the name is the disc's.
std::string DiscPath(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  if (!name.empty() && IsPathSeparator(name[0])) return ResolvePath(name.substr(1), g_discRoot);
  return ResolvePath(g_discFolder + std::string(name), g_discRoot);
}

// Where a traced search records its steps; untraced, nothing is recorded.
struct Trace {
  FileSearch *search;
  std::string_view member;  // while looking for archives: the member wanted

  void Note(bool onDisc, std::string hostPath, FileSearchStep::Outcome outcome) const {
    if (search == nullptr) return;
    FileSearchStep::Source source = member.empty() ? (onDisc ? FileSearchStep::kDiscFile : FileSearchStep::kPlainFile)
                                                   : (onDisc ? FileSearchStep::kDiscArchive : FileSearchStep::kArchive);
    search->steps.push_back({source, std::move(hostPath), std::string(member), outcome});
  }
  // A file that would not open: not there, or there and unreadable.
  void NoteUnopened(bool onDisc, const std::string &hostPath) const {
    HostEntryInfo info;
    if (search != nullptr)
      Note(onDisc, hostPath, StatEntry(hostPath, &info) ? FileSearchStep::kUnreadable : FileSearchStep::kMissing);
  }
};

// Looks for name locally, then on the data disc, until open (given a host
// path) finds it; false when neither place has it.
template <class Opener>
bool Locate(std::string_view name, const Trace &trace, std::string *hostPath, bool *onDisc, Opener open) {
  for (int disc = 0; disc < (g_discRoot.empty() ? 1 : 2); disc++) {
    *onDisc = disc == 1;
    *hostPath = *onDisc ? DiscPath(name) : ResolvePath(name);
    if (open(*hostPath)) return true;
    trace.NoteUnopened(*onDisc, *hostPath);
  }
  return false;
}

enum class ArchiveResult { kOk, kMissing, kUnreadable, kNoMemory };

bool ReadAll(const HostFile &file, uint64_t offset, void *buffer, size_t n) {
  size_t got;
  return file.ReadAt(offset, buffer, n, &got) && got == n;
}

// Keeps archive open, pushing out the least recently used one past the
// limit; well below the descriptor limit, so the game's own files never run
// short. Handles still reading a pushed-out archive keep its descriptor.
void KeepOpen(const std::string &hostPath, std::shared_ptr<const ArchiveFile> archive) {
  static const uint64_t limit = std::clamp<uint64_t>(DescriptorLimit() / 16, 1, kOpenArchives);
  std::lock_guard lock(g_cacheMutex);
  g_archives[hostPath] = {std::move(archive), ++g_uses};
  if (g_archives.size() <= limit) return;
  auto oldest = std::min_element(g_archives.begin(), g_archives.end(),
                                 [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; });
  g_archives.erase(oldest);
}

// The archive at hostPath with its directory: the open one while the path
// still names the same file, unchanged, else the file opened and read anew.
ArchiveResult LoadArchive(const std::string &hostPath, std::shared_ptr<const ArchiveFile> *out) {
  FileIdentity identity;
  if (!PathIdentity(hostPath, &identity)) return ArchiveResult::kMissing;
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = g_archives.find(hostPath);
    if (it != g_archives.end() && it->second.archive->identity == identity) {
      it->second.lastUse = ++g_uses;
      *out = it->second.archive;
      return ArchiveResult::kOk;
    }
    if (it != g_archives.end()) g_archives.erase(it);
  }
  auto archive = std::make_shared<ArchiveFile>();
  archive->file = HostFile::OpenRead(hostPath);
  if (!archive->file.valid()) return ArchiveResult::kMissing;
  if (!archive->file.Identity(&archive->identity)) return ArchiveResult::kUnreadable;
  uint8_t headerBytes[kArchiveHeaderSize];
  ArchiveHeader header;
  if (!ReadAll(archive->file, 0, headerBytes, sizeof headerBytes) || !ParseArchiveHeader(headerBytes, &header))
    return ArchiveResult::kUnreadable;
  // Tables longer than the file cannot be read; never allocate for them.
  if (header.TablesEnd() > archive->identity.size) return ArchiveResult::kUnreadable;
  std::vector<uint8_t> tables;
  try {
    tables.resize(header.TablesEnd() - kArchiveHeaderSize);
  } catch (const std::bad_alloc &) {
    return ArchiveResult::kNoMemory;
  }
  if (!ReadAll(archive->file, kArchiveHeaderSize, tables.data(), tables.size()) ||
      !ParseArchiveDirectory(header, tables, &archive->directory))
    return ArchiveResult::kUnreadable;
  KeepOpen(hostPath, archive);
  *out = std::move(archive);
  return ArchiveResult::kOk;
}

// A traced search explains itself and shows no box.
std::unique_ptr<FastFile> Fail(const char *format, std::string_view name, FileSearch *search) {
  if (search == nullptr) ErrorBox(2, format, std::string(name).c_str());
  return nullptr;
}

}  // namespace

void SetDataDiscRoot(std::string hostFolder) { g_discRoot = std::move(hostFolder); }

void SetFileSources(int32_t kinds, std::string discFolder) {
  g_kinds = kinds;
  g_discFolder = std::move(discFolder);
}

int64_t FastFile::Size() const { return archive ? memberSize : file.Size(); }

int64_t FastFile::Seek(int64_t distance, int origin) {
  if (!archive) return file.Seek(distance, origin);
  if (origin < 0 || origin > 2) return -1;
  int64_t target = (origin == 0 ? 0 : origin == 1 ? position : int64_t{memberSize}) + distance;
  if (target < 0 || target > memberSize) return -1;
  position = static_cast<uint32_t>(target);
  return target;
}

bool FastFile::Read(void *buffer, uint32_t count, uint32_t *got) {
  size_t read = 0;
  bool ok;
  if (archive) {
    ok = archive->file.ReadAt(uint64_t{memberOffset} + position, buffer, std::min(count, memberSize - position), &read);
    position += static_cast<uint32_t>(read);
  } else {
    ok = file.Read(buffer, count, &read);
  }
  *got = static_cast<uint32_t>(read);
  return ok;
}

namespace {

std::unique_ptr<FastFile> Open(std::string_view name, FileSearch *search) {
  auto result = std::unique_ptr<FastFile>(new (std::nothrow) FastFile);
  if (result == nullptr) return Fail(Cp932("OpenFastFile : メモリ不足です。"), name, search);
  int allowed = g_kinds & (kArchives | kPlainFiles);
  if (allowed == 0) allowed = kArchives | kPlainFiles;
  if (search != nullptr) {
    search->plainFiles = (allowed & kPlainFiles) != 0;
    search->archives = (allowed & kArchives) != 0;
  }

  std::string hostPath;
  bool onDisc;
  if (allowed & kPlainFiles) {
    const Trace trace{search, {}};
    if (Locate(name, trace, &hostPath, &onDisc, [&](const std::string &path) {
          result->file = HostFile::OpenRead(path);
          return result->file.valid();
        })) {
      trace.Note(onDisc, hostPath, FileSearchStep::kOpened);
      return result;
    }
    if (!(allowed & kArchives)) return Fail(Cp932("ファイルのオープンに失敗しました。FILE - %s"), name, search);
  }

  // Each separator may end an archive's name; the trail byte of a double-byte
  // character is never one, and neither is the first or the last byte.
  for (Cp932Cursor c(name); !c.AtEnd(); c.Next()) {
    const size_t i = c.Position();
    if (i == 0 || i + 1 >= name.size() || !IsPathSeparator(c.Code())) continue;
    const std::string_view member = name.substr(i + 1);
    const Trace trace{search, member};
    std::shared_ptr<const ArchiveFile> archive;
    ArchiveResult loaded = ArchiveResult::kMissing;
    if (!Locate(std::string(name.substr(0, i)) + ".bin", trace, &hostPath, &onDisc, [&](const std::string &path) {
          loaded = LoadArchive(path, &archive);
          return loaded != ArchiveResult::kMissing;
        }))
      continue;
    if (loaded != ArchiveResult::kOk) trace.Note(onDisc, hostPath, FileSearchStep::kUnreadable);
    if (loaded == ArchiveResult::kNoMemory) return Fail(Cp932("OpenFastFile : メモリ不足です。"), name, search);
    if (loaded == ArchiveResult::kUnreadable)
      return Fail(Cp932("ファイルの読み込みに失敗しました。FILE - %s"), name, search);
    int64_t found = archive->directory.Find(member);
    if (found < 0) {
      trace.Note(onDisc, hostPath, FileSearchStep::kNoMember);
      continue;
    }
    const ArchiveEntry &entry = archive->directory.entries[static_cast<size_t>(found)];
    if (uint64_t{entry.dataOffset} + entry.dataSize > archive->identity.size) {
      trace.Note(onDisc, hostPath, FileSearchStep::kUnreadable);
      return Fail(Cp932("ファイルの読み込みに失敗しました。FILE - %s"), name, search);
    }
    trace.Note(onDisc, hostPath, FileSearchStep::kOpened);
    result->memberOffset = entry.dataOffset;
    result->memberSize = entry.dataSize;
    result->archive = std::move(archive);
    return result;
  }
  return Fail(Cp932("ファイルのオープンに失敗しました。FILE - %s"), name, search);
}

}  // namespace

std::unique_ptr<FastFile> OpenFastFile(std::string_view name) { return Open(name, nullptr); }

std::unique_ptr<FastFile> TraceFastFile(std::string_view name, FileSearch *search) {
  *search = FileSearch{};
  return Open(name, search);
}
