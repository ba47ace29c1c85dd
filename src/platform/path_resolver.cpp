// Script and game file names to host paths, through cached folder listings.
#include "platform/path_resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/text.h"

namespace {

// Past this many cached folders the cache starts over, so a game that walks
// a large tree cannot make it grow without limit.
constexpr size_t kMaxFolders = 4096;

// A folder changed less than this long before it was listed may change again
// within the same timestamp tick; such a listing is read again on a miss even
// when the time looks unchanged. Two seconds covers the coarsest file systems.
constexpr int64_t kRacyNanoseconds = 2'000'000'000;

struct Listing {
  int64_t mtime = 0;
  bool racy = false;
  std::unordered_set<std::string> names;                // host names as they are on disk
  std::unordered_map<std::string, std::string> folded;  // folded CP932 form -> host name
};

using ListingPtr = std::shared_ptr<const Listing>;

std::mutex g_mutex;
std::unordered_map<std::string, ListingPtr> g_listings;
// Bumped by ForgetFolder, so a listing read while a folder was being forgotten
// is used once but not kept.
uint64_t g_forgets = 0;
std::string g_programFolder;

int64_t Nanoseconds(const timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

// A name's CP932 form folded: from UTF-8 when it converts, else its own bytes
// (a name unpacked from old media).
std::string FoldedCp932(const std::string &hostName) {
  if (IsAscii(hostName)) return FoldCp932Case(hostName);
  std::string cp932;
  if (!ConvertUtf8ToCp932(hostName, &cp932)) return FoldCp932Case(hostName);
  return FoldCp932Case(cp932);
}

// The host form of a component: UTF-8, or its own bytes when it is not CP932.
std::string HostForm(std::string_view component) {
  if (IsAscii(component)) return std::string(component);
  std::string utf8;
  if (!ConvertCp932ToUtf8(component, &utf8)) return std::string(component);
  return utf8;
}

// A host folder path in the one form the cache is keyed by: no empty or "."
// parts, no trailing '/', "." for the current folder.
std::string FolderKey(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::string key = absolute ? "/" : "";
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    i = end + 1;
  }
  if (key.empty()) key = ".";
  return key;
}

std::string JoinKey(const std::string &key, std::string_view part) {
  if (key == ".") return std::string(part);
  std::string joined = key;
  if (joined.back() != '/') joined += '/';
  joined += part;
  return joined;
}

bool StatMtime(const std::string &folder, int64_t *mtime) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *mtime = Nanoseconds(st.st_mtim);
  return true;
}

// Reads a folder; null when it cannot be listed. The time is taken before the
// entries, so a change made during the read shows up as a newer time later.
ListingPtr ReadListing(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return nullptr;
  }
  auto listing = std::make_shared<Listing>();
  listing->mtime = Nanoseconds(st.st_mtim);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  listing->racy = Nanoseconds(now) - listing->mtime < kRacyNanoseconds;

  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);

  listing->names.reserve(names.size());
  listing->folded.reserve(names.size());
  for (std::string &name : names) {
    // Among names that fold equal the least one wins, whatever order the
    // folder lists them in.
    auto [it, added] = listing->folded.try_emplace(FoldedCp932(name), name);
    if (!added && name < it->second) it->second = name;
    listing->names.insert(std::move(name));
  }
  return listing;
}

ListingPtr CachedListing(const std::string &key) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_listings.find(key);
  return it == g_listings.end() ? nullptr : it->second;
}

uint64_t Forgets() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_forgets;
}

void Store(const std::string &key, ListingPtr listing, uint64_t forgetsBefore) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_forgets != forgetsBefore) return;
  if (g_listings.size() >= kMaxFolders && !g_listings.count(key)) g_listings.clear();
  g_listings[key] = std::move(listing);
}

void Drop(const std::string &key, const ListingPtr &listing) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_listings.find(key);
  if (it != g_listings.end() && it->second == listing) g_listings.erase(it);
}

const std::string *Find(const Listing &listing, const std::string &host, const std::string &folded) {
  auto exact = listing.names.find(host);
  if (exact != listing.names.end()) return &*exact;
  auto fold = listing.folded.find(folded);
  if (fold != listing.folded.end()) return &fold->second;
  return nullptr;
}

// The entry of folder key that host (a component's host form) or folded (its
// folded CP932 form) names; false when there is none.
bool Lookup(const std::string &key, const std::string &host, const std::string &folded, std::string *hostName) {
  ListingPtr listing = CachedListing(key);
  if (listing) {
    if (const std::string *found = Find(*listing, host, folded)) {
      *hostName = *found;
      return true;
    }
    int64_t mtime;
    if (!StatMtime(key, &mtime)) {
      Drop(key, listing);
      return false;
    }
    if (mtime == listing->mtime && !listing->racy) return false;
  }

  uint64_t forgets = Forgets();
  listing = ReadListing(key);
  if (!listing) return false;
  Store(key, listing, forgets);
  if (const std::string *found = Find(*listing, host, folded)) {
    *hostName = *found;
    return true;
  }
  return false;
}

}  // namespace

std::string ResolvePath(std::string_view name, std::string_view base) {
  std::string result;
  std::string key;
  if (!name.empty() && IsPathSeparator(name[0])) {
    result = "/";
    key = "/";
  } else {
    result = base;
    key = FolderKey(base);
  }

  bool found = true;  // false once a component is missing: nothing below it exists
  std::string hostName;
  // A double-byte character is one unit even when its second byte is 0x5C;
  // a stray lead byte does not hide the `/` after it.
  for (Cp932Cursor c(name, Cp932Rule::kValidTrail); !c.AtEnd(); c.Next()) {
    size_t start = c.Position();
    while (!c.AtEnd() && !IsPathSeparator(c.Code())) c.Next();
    std::string_view component = name.substr(start, c.Position() - start);
    if (component.empty()) continue;

    if (component == "." || component == "..") {
      hostName = component;
    } else {
      std::string host = HostForm(component);
      if (found) found = Lookup(key, host, FoldCp932Case(component), &hostName);
      if (!found) hostName = std::move(host);
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += hostName;
    if (component != ".") key = JoinKey(key, hostName);
  }
  if (result.empty()) result = ".";
  return result;
}

void ForgetFolder(std::string_view hostFolder) {
  std::string key = FolderKey(hostFolder);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_listings.erase(key);
  g_forgets++;
}

void ForgetAllFolders() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_listings.clear();
  g_forgets++;
}

void SetProgramFolder(const std::string &hostFolder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_programFolder = hostFolder;
}

std::string ResolveProgramPath(std::string_view name) {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    folder = g_programFolder;
  }
  if (!folder.empty() && FolderPartLength(name) == 0) {
    std::string path = ResolvePath(name, folder);
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return ResolvePath(name);
}
