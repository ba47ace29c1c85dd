// Host files: open, read, write, seek and stat by host path.
//
// The engine names files in CP932 and turns names into host paths with the
// path resolver; this is what it then opens them with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces the file's contents as one step: the data goes to a temporary file
// beside it, reaches the disk, and is renamed over the old file, so a crash
// or a full disk leaves the old contents whole. A replaced file keeps its
// permission bits; a new one gets what the umask gives. False when any step
// fails; the old file is then untouched.
bool ReplaceFile(const std::string &path, const void *data, size_t n);

// What tells versions of a file apart: which file it is (device and inode),
// its size and its modification time in nanoseconds.
struct FileIdentity {
  uint64_t device, inode, size;
  int64_t modified;
  bool operator==(const FileIdentity &) const = default;
};

// The identity of the file path names, links followed; false when it names
// nothing or a folder.
bool PathIdentity(const std::string &path, FileIdentity *out);

// How many descriptors the process may hold open at once.
uint64_t DescriptorLimit();

class HostFile {
 public:
  HostFile() = default;
  ~HostFile() { Close(); }
  HostFile(HostFile &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostFile &operator=(HostFile &&other) noexcept;
  HostFile(const HostFile &) = delete;
  HostFile &operator=(const HostFile &) = delete;

  // An existing file for reading, read front to back mostly; invalid on failure.
  static HostFile OpenRead(const std::string &path);
  // A file for writing, created or emptied.
  static HostFile Create(const std::string &path);
  // A file opened as a stream library opens one: for reading, writing or
  // both; created when missing (create), emptied (truncate), every write at
  // the end (append). Never a folder.
  struct Access {
    bool read, write, create, truncate, append;
  };
  static HostFile Open(const std::string &path, Access access);

  bool valid() const { return fd_ >= 0; }
  // Reads up to n bytes; *got is what arrived (0 at the end). False on an error.
  bool Read(void *buffer, size_t n, size_t *got);
  // Reads as Read does but from offset, leaving the file pointer alone, so
  // that many readers can share one descriptor.
  bool ReadAt(uint64_t offset, void *buffer, size_t n, size_t *got) const;
  // Writes all n bytes or fails.
  bool Write(const void *buffer, size_t n);
  // Moves the file pointer (origin 0 start, 1 current, 2 end); the new
  // position, or -1.
  int64_t Seek(int64_t distance, int origin);
  int64_t Size() const;  // -1 when unknown
  bool Identity(FileIdentity *out) const;
  void Close();

 private:
  friend bool ReplaceFile(const std::string &path, const void *data, size_t n);
  explicit HostFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates a folder; true when it exists afterwards.
bool CreateFolder(const std::string &path);
// Makes the folder the current one (relative names resolve from there).
bool ChangeFolder(const std::string &path);
