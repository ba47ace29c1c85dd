// The file opener every loader uses: a plain file, the same file on the data
// disc, or a member of a TMR-ARC2 archive named by a leading part of the path.
//
// data\bg\title.png is the plain file, or the member bg\title.png of
// data.bin, or the member title.png of data\bg.bin, as the FileSystem setting
// allows. Archives stay open once read: their directory parsed, their
// descriptor shared by every member handle, until the file at the path
// changes (another file, size or modification time) or more archives than
// the open limit push it out. Opening a member then costs a stat and a
// binary search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file.h"

struct ArchiveFile;  // an open archive, shared by the handles of its members

struct FastFile {
  HostFile file;                               // a plain file
  std::shared_ptr<const ArchiveFile> archive;  // or the archive holding the member
  uint32_t memberOffset = 0;                   // of the member's first byte in the archive
  uint32_t memberSize = 0;
  uint32_t position = 0;  // in the member

  // The member's or the plain file's size.
  int64_t Size() const;
  // Moves within the member (origin 0 start, 1 current, 2 end) and gives the
  // position from its start, or -1 when the target lies outside it. A plain
  // file seeks as the OS does.
  int64_t Seek(int64_t distance, int origin);
  // Reads up to count bytes, never past the member's end; false on an error.
  bool Read(void *buffer, uint32_t count, uint32_t *got);
};

// Opens a CP932 name relative to the current folder, or absolute. On failure
// the error box (level 2) says why, naming the file as the caller did, and
// the result is null.
std::unique_ptr<FastFile> OpenFastFile(std::string_view name);

// One place a search for a name looked at, in the order of the search.
struct FileSearchStep {
  enum Source : uint8_t { kPlainFile, kDiscFile, kArchive, kDiscArchive };
  enum Outcome : uint8_t {
    kOpened,
    kMissing,     // no such file
    kUnreadable,  // there, but it would not open, or (an archive) its directory or member would not read
    kNoMember,    // an archive without the member
  };
  Source source;
  std::string hostPath;  // the file looked at
  std::string member;    // archives: the member looked for (CP932)
  Outcome outcome;
};

struct FileSearch {
  bool plainFiles = false;  // FileSystem let the search look at plain files
  bool archives = false;    // and at archives
  std::vector<FileSearchStep> steps;
};

// Opens name as OpenFastFile does, but without error boxes, and fills search
// with where it looked: how the host explains an entry script it cannot find.
std::unique_ptr<FastFile> TraceFastFile(std::string_view name, FileSearch *search);

// The host folder where the data disc is mounted; empty when there is none.
void SetDataDiscRoot(std::string hostFolder);

// What OpenFastFile may open (the FileSystem key: bit 0 members of archives,
// bit 1 plain files; neither means both) and the folder on the data disc
// where names that do not start at its root are looked up (CD-DIR, CP932).
// Set at start-up, before any script runs.
void SetFileSources(int32_t kinds, std::string discFolder = "");
