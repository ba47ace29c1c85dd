// Folders, entries and times on POSIX calls.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The seconds and nanoseconds of a statx time become one count; for example, tv_sec 2 and tv_nsec
// 500 give 2'000'000'500.
int64_t Nanoseconds(const statx_timestamp &t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// Integer division truncates toward zero, so a time before 1970 would leave a negative remainder,
// which futimens rejects. The fix-up borrows one second instead: -1 ns gives 0 and -1 at first,
// then seconds -1 and nanoseconds 999'999'999.
timespec Timespec(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / 1'000'000'000, rest = nanoseconds % 1'000'000'000;
  if (rest < 0) {
    seconds--;
    rest += 1'000'000'000;
  }
  return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

// statx on a path (dirfd AT_FDCWD) or an open file (path "", AT_EMPTY_PATH).
bool Statx(int dirfd, const char *path, int flags, HostEntryInfo *info) {
  struct statx st;
  // STATX_BTIME is only asked for; a file system without birth times clears that bit in stx_mask,
  // which is what the created fallback below tests.
  if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  info->directory = S_ISDIR(st.stx_mode);
  info->regular = S_ISREG(st.stx_mode);
  // Only the owner's bit is read, not whether the running user could actually write.
  info->writable = (st.stx_mode & S_IWUSR) != 0;
  info->size = st.stx_size;
  info->created = Nanoseconds((st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime);
  info->accessed = Nanoseconds(st.stx_atime);
  info->written = Nanoseconds(st.stx_mtime);
  return true;
}

// Two paths name one entry when device and inode both match; stat follows links, and either path
// failing to stat gives false.
bool SameEntry(const std::string &a, const std::string &b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// write may take fewer bytes than asked, so the loop advances by what it took. A signal
// interruption is retried, and a zero-byte write counts as failure so the loop cannot spin.
bool WriteAll(int fd, const char *data, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, data, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The contents are copied in 64 KiB chunks until read returns 0 at end of file.
bool CopyContents(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) return false;
  }
}

// Puts a finished file in place. Without replace, a file system that cannot
// rename without replacing gets a hard link instead, which fails just as
// atomically when the name is taken.
bool Publish(const std::string &temporary, const std::string &to, bool replace) {
  if (replace) return rename(temporary.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS mean the no-replace rename is unsupported here; any other error, such as
  // EEXIST for a taken name, fails at once.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link refuses an existing name. Once it succeeds both names hold the finished file, so dropping
  // the temporary name leaves only the destination.
  if (link(temporary.c_str(), to.c_str()) != 0) return false;
  unlink(temporary.c_str());
  return true;
}

}  // namespace

bool StatEntry(const std::string &path, HostEntryInfo *info) { return Statx(AT_FDCWD, path.c_str(), 0, info); }

bool IsReadOnlyFile(const std::string &path) {
  HostEntryInfo info;
  return StatEntry(path, &info) && info.regular && !info.writable;
}

bool StatOpenedFile(const std::string &path, HostEntryInfo *info) {
  // The descriptor is stat'ed itself (AT_EMPTY_PATH), so the entry checked is the one that opened.
  // Opening a folder read-only succeeds, hence the directory test.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = Statx(fd, "", AT_EMPTY_PATH, info) && !info->directory;
  close(fd);
  return ok;
}

bool ListFolder(const std::string &path, std::vector<std::string> *names) {
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  // The list is cleared only once the folder opened, so a failure leaves the caller's list as it
  // was.
  names->clear();
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  closedir(dir);
  return true;
}

bool IsRootFolder(const std::string &path) { return SameEntry(path, path + "/.."); }

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  // getcwd reports ERANGE when the buffer is too small: 4096 bytes becomes 8192 and so on, while
  // any other error gives "".
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string ProgramFile() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    // readlink neither terminates nor reports truncation; only a length below the buffer size
    // proves the path is whole.
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);  // it may have been cut short
  }
}

bool MakeFolder(const std::string &path) { return mkdir(path.c_str(), 0777) == 0; }

bool MakeFolders(const std::string &path) {
  // Each prefix up to a slash is created in turn, from index 1 so the root of an absolute path is
  // skipped. For "a/b/c" that is "a" and "a/b", and "c" at the end. These results are ignored
  // because prefixes may exist already. The last step accepts EEXIST only when stat shows a
  // folder, so an existing file of that name fails.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0777);
  struct stat info;
  return (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveFolder(const std::string &path) { return rmdir(path.c_str()) == 0; }

bool RemoveFile(const std::string &path) {
  struct stat info;
  // lstat leaves a symbolic link to be removed itself, never its target.
  return lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && unlink(path.c_str()) == 0;
}

bool CopyHostFile(const std::string &from, const std::string &to, bool replace) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat info;
  if (fstat(source, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(source);
    return false;
  }
  // A short name of its own, so that a destination name near the length
  // limit still leaves room for it.
  size_t slash = to.rfind('/');
  // The temporary sits in the destination's folder so the final rename or link stays within one
  // file system; a bare name puts it in the current folder.
  std::string temporary = (slash == std::string::npos ? "" : to.substr(0, slash + 1)) + ".tamris-copy-XXXXXX";
  int target = mkostemp(temporary.data(), O_CLOEXEC);
  if (target < 0) {
    close(source);
    return false;
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  // Contents, permission bits, times and fsync all happen before publishing, so the destination
  // never appears half written; the first failure stops the chain.
  bool copied = CopyContents(source, target) && fchmod(target, info.st_mode & 07777) == 0 &&
                futimens(target, times) == 0 && fsync(target) == 0;
  close(source);
  // close can report a deferred write error, so its result counts too, and it runs even after an
  // earlier failure.
  copied = close(target) == 0 && copied;
  if (copied && Publish(temporary, to, replace)) return true;
  unlink(temporary.c_str());
  return false;
}

bool MoveEntry(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // No atomic form here; check and rename as closely together as we can.
    struct stat info;
    // The move goes ahead only when lstat fails with ENOENT; an existing entry or any other stat
    // error refuses it.
    return lstat(to.c_str(), &info) != 0 && errno == ENOENT && rename(from.c_str(), to.c_str()) == 0;
  }
  if (errno != EXDEV) return false;
  struct stat info;
  // Across file systems only regular files move; folders and symbolic links fail.
  if (lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (!CopyHostFile(from, to, false)) return false;
  if (unlink(from.c_str()) == 0) return true;
  // When the source cannot be deleted, the copy is removed again so the file does not end up under
  // both names.
  unlink(to.c_str());
  return false;
}

bool SetWritable(const std::string &path, bool writable) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  mode_t mode = writable ? info.st_mode | S_IWUSR : info.st_mode & ~mode_t{0222};
  // Masking with 07777 passes only permission bits to chmod.
  return chmod(path.c_str(), mode & 07777) == 0;
}

bool SetFileTimes(const std::string &path, const int64_t *accessed, const int64_t *written) {
  // Opening for writing fails for a folder and for a file without write permission. UTIME_OMIT
  // keeps the time that was not given.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (accessed != nullptr) times[0] = Timespec(*accessed);
  if (written != nullptr) times[1] = Timespec(*written);
  futimens(fd, times);
  close(fd);
  return true;
}

CivilTime LocalTimeOf(int64_t seconds) {
  tzset();  // follow a change of the time zone, as the system clock does
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

bool SecondsOfLocalTime(const CivilTime &local, int64_t *seconds) {
  tzset();
  tm fields{};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  // -1 lets mktime decide whether summer time applies at that moment. Out-of-range fields are
  // normalised, so month 13 becomes January of the next year.
  fields.tm_isdst = -1;
  // Cleared so that an errno left over from earlier cannot make a valid -1 look like a failure.
  errno = 0;
  time_t t = mktime(&fields);
  // -1 is also one second before 1970; only errno tells them apart.
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = t;
  return true;
}
