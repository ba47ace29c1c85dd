// The reader all loaders use: a file opened by name that may be stored
// compressed. A compressed file is expanded into memory once, at open, and
// served from there; any other file is read through its FastFile.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "files/fast_file.h"

struct ExpFile {
  std::unique_ptr<FastFile> fast;  // null when expanded
  std::vector<uint8_t> data;       // the expanded contents
  uint32_t position = 0;

  // The size of the contents (expanded, for a compressed file).
  int64_t Size() const;
  // New position from the start (origin 0 start, 1 current, 2 end), or -1
  // when the target lies outside the contents.
  int64_t Seek(int64_t distance, int origin);
  // Reads up to count bytes; *got is 0 at the end. False on a read error.
  bool Read(void *buffer, uint32_t count, uint32_t *got);
};

// Null when the file cannot be opened (the opener has said why) or a
// compressed file cannot be expanded.
std::unique_ptr<ExpFile> OpenExpFile(std::string_view name);
