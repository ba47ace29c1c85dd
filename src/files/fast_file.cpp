// The file opener: plain files, the data disc and archive members.
#include "files/fast_file.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "files/archive.h"
#include "platform/error_box.h"
#include "platform/file_system.h"
#include "platform/path_resolver.h"
#include "platform/text.h"

namespace {

constexpr int kArchives = 1;    // FileSystem bit: members of archives
constexpr int kPlainFiles = 2;  // FileSystem bit: plain files
constexpr size_t kCachedDirectories = 64;

std::string g_discRoot;
int32_t g_kinds = kArchives;
std::string g_discFolder;

struct CachedDirectory {
  uint64_t size;
  int64_t modified;
  ArchiveDirectory directory;
};

std::mutex g_cacheMutex;
std::map<std::string, std::shared_ptr<const CachedDirectory>> g_directories;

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

// The name opened as a plain file, locally or on the data disc; *onDisc says
// which.
HostFile OpenPlain(std::string_view name, std::string *hostPath, bool *onDisc, const Trace &trace) {
  *hostPath = ResolvePath(name);
  *onDisc = false;
  HostFile file = HostFile::OpenRead(*hostPath);
  if (!file.valid()) trace.NoteUnopened(false, *hostPath);
  if (!file.valid() && !g_discRoot.empty()) {
    *hostPath = DiscPath(name);
    *onDisc = true;
    file = HostFile::OpenRead(*hostPath);
    if (!file.valid()) trace.NoteUnopened(true, *hostPath);
  }
  return file;
}

bool ReadAt(HostFile &file, uint64_t offset, void *buffer, size_t n) {
  size_t got;
  return file.Seek(static_cast<int64_t>(offset), 0) == static_cast<int64_t>(offset) && file.Read(buffer, n, &got) &&
         got == n;
}

enum class DirectoryResult { kOk, kUnreadable, kNoMemory };

// The archive's directory, from the cache when the file has not changed.
DirectoryResult LoadDirectory(HostFile &archive, const std::string &hostPath,
                              std::shared_ptr<const CachedDirectory> *out) {
  uint64_t size;
  int64_t modified;
  if (!archive.Identity(&size, &modified)) return DirectoryResult::kUnreadable;
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = g_directories.find(hostPath);
    if (it != g_directories.end() && it->second->size == size && it->second->modified == modified) {
      *out = it->second;
      return DirectoryResult::kOk;
    }
  }
  uint8_t headerBytes[kArchiveHeaderSize];
  ArchiveHeader header;
  if (!ReadAt(archive, 0, headerBytes, sizeof headerBytes) || !ParseArchiveHeader(headerBytes, &header))
    return DirectoryResult::kUnreadable;
  // Tables longer than the file cannot be read; never allocate for them.
  if (header.TablesEnd() > size) return DirectoryResult::kUnreadable;
  auto cached = std::make_shared<CachedDirectory>();
  cached->size = size;
  cached->modified = modified;
  std::vector<uint8_t> tables;
  try {
    tables.resize(header.TablesEnd() - kArchiveHeaderSize);
  } catch (const std::bad_alloc &) {
    return DirectoryResult::kNoMemory;
  }
  if (!ReadAt(archive, kArchiveHeaderSize, tables.data(), tables.size()) ||
      !ParseArchiveDirectory(header, tables, &cached->directory))
    return DirectoryResult::kUnreadable;
  std::lock_guard lock(g_cacheMutex);
  if (g_directories.size() >= kCachedDirectories) g_directories.clear();
  g_directories[hostPath] = cached;
  *out = std::move(cached);
  return DirectoryResult::kOk;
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

int64_t FastFile::Size() const { return inArchive ? memberSize : file.Size(); }

int64_t FastFile::Seek(int64_t distance, int origin) {
  if (!inArchive) return file.Seek(distance, origin);
  int64_t size = memberSize, target;
  switch (origin) {
    case 0:
      target = distance;
      break;
    case 1:
      target = file.Seek(0, 1) - memberOffset + distance;
      break;
    case 2:
      if (distance > 0) return -1;
      target = size + distance;
      break;
    default:
      return -1;
  }
  if (target < 0 || target > size || file.Seek(memberOffset + target, 0) < 0) return -1;
  return target;
}

bool FastFile::Read(void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  if (inArchive) {
    int64_t left = int64_t{memberOffset} + memberSize - file.Seek(0, 1);
    if (left < count) count = static_cast<uint32_t>(std::max<int64_t>(left, 0));
  }
  size_t read = 0;
  bool ok = file.Read(buffer, count, &read);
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
    result->file = OpenPlain(name, &hostPath, &onDisc, trace);
    if (result->file.valid()) {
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
    HostFile archive = OpenPlain(std::string(name.substr(0, i)) + ".bin", &hostPath, &onDisc, trace);
    if (!archive.valid()) continue;
    std::shared_ptr<const CachedDirectory> cached;
    DirectoryResult loaded = LoadDirectory(archive, hostPath, &cached);
    if (loaded != DirectoryResult::kOk) trace.Note(onDisc, hostPath, FileSearchStep::kUnreadable);
    if (loaded == DirectoryResult::kNoMemory) return Fail(Cp932("OpenFastFile : メモリ不足です。"), name, search);
    if (loaded == DirectoryResult::kUnreadable)
      return Fail(Cp932("ファイルの読み込みに失敗しました。FILE - %s"), name, search);
    int64_t found = cached->directory.Find(member);
    if (found < 0) {
      trace.Note(onDisc, hostPath, FileSearchStep::kNoMember);
      continue;
    }
    const ArchiveEntry &entry = cached->directory.entries[static_cast<size_t>(found)];
    if (uint64_t{entry.dataOffset} + entry.dataSize > cached->size) {
      trace.Note(onDisc, hostPath, FileSearchStep::kUnreadable);
      return Fail(Cp932("ファイルの読み込みに失敗しました。FILE - %s"), name, search);
    }
    if (archive.Seek(entry.dataOffset, 0) != entry.dataOffset) {
      trace.Note(onDisc, hostPath, FileSearchStep::kUnreadable);
      return Fail(Cp932("ファイルのシークに失敗しました。FILE - %s"), name, search);
    }
    trace.Note(onDisc, hostPath, FileSearchStep::kOpened);
    result->inArchive = true;
    result->file = std::move(archive);
    result->memberOffset = entry.dataOffset;
    result->memberSize = entry.dataSize;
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
