// Buffered streams on host files, as the Windows C library's fopen gives them.
//
// Text mode, the default, turns CR LF into LF when reading and LF into CR LF
// when writing; binary mode passes bytes unchanged. Positions are always
// byte offsets in the file, also in text mode, so a position told in the
// middle of a translated file can be sought back to. Reading and writing may
// follow each other without a seek in between: the stream settles its buffer
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file.h"

struct StreamMode {
  HostFile::Access access{};
  bool text = true;
};

// A mode string as the C library reads it: "r", "w" or "a", then in any order
// at most one "+", one of "b" or "t", and the commit letters "c" and "n" (no
// meaning here). False for anything else.
bool ParseStreamMode(std::string_view mode, StreamMode *out);

class Stream {
 public:
  // Null when the file cannot be opened that way.
  static std::unique_ptr<Stream> Open(const std::string &hostPath, const StreamMode &mode);

  // Up to n bytes (after translation); fewer at the end of the file, on an
  // error, or when the stream cannot read.
  size_t Read(uint8_t *out, size_t n);
  // One byte (after translation), or -1 at the end of the file.
  int ReadChar();
  // How many of the n bytes were taken; fewer on an error or when the
  // stream cannot write.
  size_t Write(const uint8_t *data, size_t n);
  // Moves to offset from the start (0), the current position (1) or the end
  // (2); false, with the position unchanged, for a position before the start.
  bool Seek(int64_t offset, int origin);
  // The current byte offset, or -1.
  int64_t Tell();
  // Writes what is buffered and closes; false when anything failed to reach
  // the file.
  bool Close();

 private:
  enum class State { kIdle, kReading, kWriting };

  Stream(HostFile file, const StreamMode &mode) : file_(std::move(file)), mode_(mode) {}

  bool StartReading();
  bool StartWriting();
  bool Fill();
  bool Flush();
  int ReadRawByte();

  HostFile file_;
  StreamMode mode_;
  State state_ = State::kIdle;
  // Reading: raw_ holds the file's bytes from offset base_, pos_ the next unread.
  std::vector<uint8_t> raw_;
  size_t pos_ = 0;
  int64_t base_ = 0;
  // Writing: bytes as they go to the file, not yet written.
  std::vector<uint8_t> out_;
};
