// Directory searches: a folder is listed once, sorted as NTFS reports it
// (case-insensitively), given its short names, and filtered by the pattern.
#include "files/directory_search.h"

#include <algorithm>
#include <cstring>

#include "files/find_names.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "vm/program.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;

// host is the name as the folder listing gives it, which is what StatEntry is given. name is what
// scripts see and match against.
struct Listed {
  std::string host;
  std::string name;  // CP932
};

// Avoids a doubled slash when joining onto the root.
std::string Join(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string LastComponent(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty when the folder cannot be listed. Names equal apart from case are ordered by their bytes,
// so the order is fixed and the short names computed from it line up from call to call.
std::vector<Listed> SortedListing(const std::string &folder) {
  std::vector<std::string> hosts;
  std::vector<Listed> listed;
  if (!ListFolder(folder, &hosts)) return listed;
  for (std::string &host : hosts) listed.push_back({host, ScriptName(host)});
  std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
    int order = CompareCp932NoCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return listed;
}

// The result is indexed in step with listed, one short name per entry in the same order.
std::vector<std::string> ShortNamesOf(const std::vector<Listed> &listed) {
  std::vector<std::string> names;
  for (const Listed &entry : listed) names.push_back(entry.name);
  return ShortNames(names);
}

// memcpy writes in host byte order without needing the record to be aligned.
void StoreWord(uint8_t *at, uint32_t value) { std::memcpy(at, &value, 4); }

// A 64-bit file time is stored as two words, low word first.
void StoreFileTime(uint8_t *at, int64_t nanoseconds) {
  uint64_t time = FileTimeOf(nanoseconds);
  StoreWord(at, static_cast<uint32_t>(time));
  StoreWord(at + 4, static_cast<uint32_t>(time >> 32));
}

// Copies text into a NUL-terminated field, cut before a character that
// does not fit whole.
void StoreText(uint8_t *field, size_t size, std::string_view text) {
  // One byte is kept back for the NUL. The 14-byte short-name field holds at most 13 bytes of
  // text.
  std::string_view kept = Cp932Prefix(text, size - 1);
  std::memcpy(field, kept.data(), kept.size());
  field[kept.size()] = 0;
}

}  // namespace

// A pattern ending in a separator leaves an empty name and finds nothing. With no folder part, the
// current folder "." is searched.
std::vector<FoundEntry> SearchFolder(std::string_view pattern, bool withShortNames) {
  std::vector<FoundEntry> found;
  size_t folderLength = FolderPartLength(pattern);
  std::string_view name = pattern.substr(folderLength);
  if (name.empty() || name.size() >= kMaxPath) return found;
  std::string folder = folderLength == 0 ? "." : ResolvePath(pattern.substr(0, folderLength));

  // A plain name is checked directly with StatEntry. Its short name still needs the whole folder
  // listed and the entry matched by host name; with no match it stays empty.
  if (!HasWildcards(name)) {
    std::string path = ResolvePath(pattern);
    std::string host = LastComponent(path);
    FoundEntry entry{ScriptName(host), "", {}};
    if (!StatEntry(path, &entry.info)) return found;
    if (withShortNames) {
      std::vector<Listed> listed = SortedListing(folder);
      std::vector<std::string> shorts = ShortNamesOf(listed);
      for (size_t i = 0; i < listed.size(); i++)
        if (listed[i].host == host) entry.shortName = shorts[i];
    }
    found.push_back(std::move(entry));
    return found;
  }

  // Wildcard searches need the folder to exist and be a directory.
  HostEntryInfo info;
  if (!StatEntry(folder, &info) || !info.directory) return found;
  if (!IsRootFolder(folder)) {
    for (const char *dots : {".", ".."}) {
      if (MatchesWildcards(name, dots) && StatEntry(Join(folder, dots), &info)) found.push_back({dots, "", info});
    }
  }
  std::vector<Listed> listed = SortedListing(folder);
  // When short names are not wanted, empty strings keep shorts indexable in step with listed.
  std::vector<std::string> shorts = withShortNames ? ShortNamesOf(listed) : std::vector<std::string>(listed.size());
  for (size_t i = 0; i < listed.size(); i++) {
    if (!MatchesWildcards(name, listed[i].name)) continue;
    // An entry gone since the listing, or a link to nothing, is not reported.
    if (StatEntry(Join(folder, listed[i].host), &info)) found.push_back({listed[i].name, shorts[i], info});
  }
  return found;
}

// For example, a read-only regular file named ".profile" gets archive, read-only and hidden, 0x23.
// An entry that is neither a directory nor a regular file and has no dot name gets normal, 0x80.
uint32_t EntryAttributes(std::string_view name, const HostEntryInfo &info) {
  uint32_t attributes = 0;
  if (info.directory) attributes |= kAttributeDirectory;
  if (info.regular) attributes |= kAttributeArchive;
  if (info.regular && !info.writable) attributes |= kAttributeReadOnly;
  if (name.starts_with('.') && name != "." && name != "..") attributes |= kAttributeHidden;
  return attributes != 0 ? attributes : kAttributeNormal;
}

uint64_t FileTimeOf(int64_t nanoseconds) {
  // Rounds toward minus infinity, not toward zero. -1 ns gives -1/100 = 0, then the negative
  // remainder subtracts 1, so the result is -1 tick.
  int64_t ticks = nanoseconds / 100 - (nanoseconds % 100 < 0 ? 1 : 0);
  // 0 ns (the Unix epoch) becomes 116444736000000000 ticks since 1601.
  int64_t since1601 = ticks + kEpochDifference * 10'000'000;
  return since1601 < 0 ? 0 : static_cast<uint64_t>(since1601);
}

// Layout: attributes at 0; creation, access and write times at 4, 12 and 20; size high then low
// word at 28 and 32; name in 260 bytes at 44; short name in 14 bytes at 304. The memset leaves the
// last two bytes at 0.
void FillFindRecord(const FoundEntry &entry, uint8_t record[kFindRecordSize]) {
  std::memset(record, 0, kFindRecordSize);
  StoreWord(record + 0, EntryAttributes(entry.name, entry.info));
  StoreFileTime(record + 4, entry.info.created);
  StoreFileTime(record + 12, entry.info.accessed);
  StoreFileTime(record + 20, entry.info.written);
  // Directories report size 0 whatever the host says.
  uint64_t size = entry.info.directory ? 0 : entry.info.size;
  StoreWord(record + 28, static_cast<uint32_t>(size >> 32));
  StoreWord(record + 32, static_cast<uint32_t>(size));
  // 36 and 40: the reserved words stay 0.
  StoreText(record + 44, 260, entry.name);
  StoreText(record + 304, 14, entry.shortName);
}

std::string ScriptName(std::string_view host) {
  std::string cp932;
  return ConvertUtf8ToCp932(host, &cp932) ? cp932 : std::string(host);
}

// "x/y/z" gives "x/y", "/a" gives "/", and "a" gives ".".
std::string HostFolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
