// Buffered streams: one buffer that holds either read-ahead file bytes or
// translated bytes waiting to be written, never both. Text translation
// works on the raw bytes as they are consumed, so the stream always knows
// the file offset of its position.
#include "files/stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The C library's stream buffer size.
constexpr size_t kBufferSize = 4096;

}  // namespace

bool ParseStreamMode(std::string_view mode, StreamMode *out) {
  if (mode.empty()) return false;
  StreamMode parsed;
  HostFile::Access &access = parsed.access;
  switch (mode[0]) {
    case 'r':
      access.read = true;
      break;
    case 'w':
      access = {false, true, true, true, false};
      break;
    case 'a':
      access = {false, true, true, false, true};
      break;
    default:
      return false;
  }
  bool plus = false, kind = false, commit = false;
  for (char c : mode.substr(1)) {
    bool *seen = c == '+' ? &plus : c == 'b' || c == 't' ? &kind : c == 'c' || c == 'n' ? &commit : nullptr;
    if (seen == nullptr || *seen) return false;
    *seen = true;
    if (c == 'b') parsed.text = false;
  }
  if (plus) access.read = access.write = true;
  *out = parsed;
  return true;
}

std::unique_ptr<Stream> Stream::Open(const std::string &hostPath, const StreamMode &mode) {
  HostFile file = HostFile::Open(hostPath, mode.access);
  if (!file.valid()) return nullptr;
  return std::unique_ptr<Stream>(new Stream(std::move(file), mode));
}

bool Stream::StartReading() {
  if (!mode_.access.read) return false;
  if (state_ == State::kReading) return true;
  if (state_ == State::kWriting && !Flush()) return false;
  base_ = file_.Seek(0, 1);
  if (base_ < 0) return false;
  raw_.clear();
  pos_ = 0;
  state_ = State::kReading;
  return true;
}

bool Stream::StartWriting() {
  if (!mode_.access.write) return false;
  if (state_ == State::kWriting) return true;
  // Read-ahead is given back, so the write lands at the position.
  if (state_ == State::kReading && file_.Seek(base_ + static_cast<int64_t>(pos_), 0) < 0) return false;
  raw_.clear();
  pos_ = 0;
  state_ = State::kWriting;
  return true;
}

// Reads more after what is still unread; false at the end or on an error.
bool Stream::Fill() {
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<ptrdiff_t>(pos_));
  base_ += static_cast<int64_t>(pos_);
  pos_ = 0;
  size_t have = raw_.size(), got = 0;
  raw_.resize(have + kBufferSize);
  file_.Read(raw_.data() + have, kBufferSize, &got);  // an error ends the data like the end of the file
  raw_.resize(have + got);
  return got > 0;
}

bool Stream::Flush() {
  if (state_ != State::kWriting || out_.empty()) return true;
  bool written = file_.Write(out_.data(), out_.size());
  out_.clear();
  return written;
}

int Stream::ReadRawByte() {
  if (pos_ == raw_.size() && !Fill()) return -1;
  return raw_[pos_++];
}

int Stream::ReadChar() {
  if (!StartReading()) return -1;
  int c = ReadRawByte();
  if (c != '\r' || !mode_.text) return c;
  if (pos_ == raw_.size()) Fill();  // the LF may start the next block
  if (pos_ < raw_.size() && raw_[pos_] == '\n') {
    pos_++;
    return '\n';
  }
  return c;
}

size_t Stream::Read(uint8_t *out, size_t n) {
  if (!StartReading()) return 0;
  size_t done = 0;
  if (mode_.text) {
    for (int c; done < n && (c = ReadChar()) >= 0;) out[done++] = static_cast<uint8_t>(c);
    return done;
  }
  while (done < n) {
    if (pos_ == raw_.size()) {
      // A large read goes straight to the caller once the buffer is used up.
      if (n - done >= kBufferSize) {
        base_ += static_cast<int64_t>(pos_);
        raw_.clear();
        pos_ = 0;
        size_t got = 0;
        file_.Read(out + done, n - done, &got);
        base_ += static_cast<int64_t>(got);
        return done + got;
      }
      if (!Fill()) break;
    }
    size_t take = std::min(n - done, raw_.size() - pos_);
    std::memcpy(out + done, raw_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

size_t Stream::Write(const uint8_t *data, size_t n) {
  if (!StartWriting()) return 0;
  if (!mode_.text) {
    if (out_.size() + n < kBufferSize) {
      out_.insert(out_.end(), data, data + n);
      return n;
    }
    if (!Flush()) return 0;
    if (n < kBufferSize) {
      out_.insert(out_.end(), data, data + n);
      return n;
    }
    return file_.Write(data, n) ? n : 0;
  }
  size_t pendingFromCall = 0;  // bytes of data waiting in out_; lost if the next flush fails
  for (size_t i = 0; i < n; i++) {
    if (data[i] == '\n') out_.push_back('\r');
    out_.push_back(data[i]);
    pendingFromCall++;
    if (out_.size() >= kBufferSize) {
      if (!Flush()) return i + 1 - pendingFromCall;
      pendingFromCall = 0;
    }
  }
  return n;
}

int64_t Stream::Tell() {
  switch (state_) {
    case State::kReading:
      return base_ + static_cast<int64_t>(pos_);
    case State::kWriting: {
      // An appending stream's bytes land wherever the end is when they are written.
      if (mode_.access.append && !Flush()) return -1;
      int64_t at = file_.Seek(0, 1);
      return at < 0 ? -1 : at + static_cast<int64_t>(out_.size());
    }
    case State::kIdle:
      break;
  }
  return file_.Seek(0, 1);
}

bool Stream::Seek(int64_t offset, int origin) {
  int64_t from;
  if (origin == 0) {
    from = 0;
  } else if (origin == 1) {
    from = Tell();
  } else if (origin == 2) {
    from = Flush() ? file_.Size() : -1;
  } else {
    return false;
  }
  if (from < 0 || from + offset < 0 || !Flush()) return false;
  if (file_.Seek(from + offset, 0) < 0) return false;
  raw_.clear();
  pos_ = 0;
  state_ = State::kIdle;
  return true;
}

bool Stream::Close() {
  bool flushed = Flush();
  file_.Close();
  return flushed;
}
