// Host files on POSIX descriptors.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

// The self-check matters because Close runs first: a self-move would otherwise close the
// descriptor and then keep the closed number.
HostFile &HostFile::operator=(HostFile &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

HostFile HostFile::OpenRead(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HostFile();
  struct stat info;
  // open succeeds on a folder with O_RDONLY, so fstat rejects it here; the descriptor is closed so
  // a refused path leaks nothing.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return HostFile();
  }
  // Length 0 covers the file to its end; the result is ignored because the advice only affects
  // speed.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return HostFile(fd);
}

HostFile HostFile::Create(const std::string &path) {
  // A failed open gives -1, which makes an invalid HostFile.
  return HostFile(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

HostFile HostFile::Open(const std::string &path, Access access) {
  // Neither read nor write set opens read-only; {read, write} gives O_RDWR, {write} alone gives
  // O_WRONLY.
  int flags = access.read && access.write ? O_RDWR : access.write ? O_WRONLY : O_RDONLY;
  if (access.create) flags |= O_CREAT;
  if (access.truncate) flags |= O_TRUNC;
  if (access.append) flags |= O_APPEND;
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return HostFile();
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return HostFile();
  }
  return HostFile(fd);
}

bool HostFile::Read(void *buffer, size_t n, size_t *got) {
  *got = 0;
  while (*got < n) {
    ssize_t r = read(fd_, static_cast<char *>(buffer) + *got, n - *got);
    // Interrupted calls are retried; a return of 0 ends the loop, so true with *got below n means
    // the end of the file.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return true;
}

bool HostFile::ReadAt(uint64_t offset, void *buffer, size_t n, size_t *got) const {
  *got = 0;
  while (*got < n) {
    // The offset advances by *got so that a partial read continues where it stopped, never
    // rereading the first bytes.
    ssize_t r = pread(fd_, static_cast<char *>(buffer) + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return true;
}

bool HostFile::Write(const void *buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = write(fd_, static_cast<const char *>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure so the loop cannot spin without progress.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

int64_t HostFile::Seek(int64_t distance, int origin) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Origin is checked before it indexes the three-entry table.
  if (fd_ < 0 || origin < 0 || origin > 2) return -1;
  return lseek(fd_, distance, whence[origin]);
}

int64_t HostFile::Size() const {
  struct stat info;
  return fd_ >= 0 && fstat(fd_, &info) == 0 ? info.st_size : -1;
}

namespace {

FileIdentity IdentityOf(const struct stat &info) {
  // Seconds and nanoseconds fold into one count: 2 s and 5 ns give 2000000005.
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

bool HostFile::Identity(FileIdentity *out) const {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return false;
  *out = IdentityOf(info);
  return true;
}

bool PathIdentity(const std::string &path, FileIdentity *out) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  *out = IdentityOf(info);
  return true;
}

uint64_t DescriptorLimit() {
  rlimit limit;
  // An unlimited limit is reported as UINT64_MAX.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

void HostFile::Close() {
  if (fd_ >= 0) close(fd_);
  // Resetting to -1 makes a second Close, including the destructor's, do nothing.
  fd_ = -1;
}

namespace {

// A new file beside path, with the permissions the umask gives new files.
int CreateTemporary(const std::string &path, std::string *temporary) {
  // The process id keeps processes apart and the atomic counter keeps threads apart; O_EXCL turns
  // a taken name into EEXIST and the next name, while any other error returns at once.
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    *temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// So that the rename itself survives a crash.
void SyncFolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  // "a.ini" gives ".", "/a.ini" gives "/", "cfg/a.ini" gives "cfg".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool ReplaceFile(const std::string &path, const void *data, size_t n) {
  std::string temporary;
  int fd = CreateTemporary(path, &temporary);
  if (fd < 0) return false;
  struct stat old;
  bool keepMode = stat(path.c_str(), &old) == 0;
  HostFile file(fd);
  // Order matters: the mode is set before any data, the data is synced before the rename, and a
  // failing step skips the later ones.
  bool written = (!keepMode || fchmod(fd, old.st_mode & 07777) == 0) && file.Write(data, n) && fsync(fd) == 0;
  file.Close();
  // On any failure only the temporary file is removed; the old file is never opened for writing.
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(path);
  return true;
}

bool CreateFolder(const std::string &path) {
  struct stat info;
  // EEXIST counts as success only when the existing entry is a folder.
  return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool ChangeFolder(const std::string &path) { return chdir(path.c_str()) == 0; }
