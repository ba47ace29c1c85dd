// Folders, entries, times and the local clock by host path: what the
// Windows file-management calls need of the host file system.
//
// Paths are host paths (the path resolver's results). Times are nanoseconds
// since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostEntryInfo {
  bool directory = false;
  bool regular = false;
  bool writable = false;  // the owner's write permission
  uint64_t size = 0;
  int64_t created = 0;  // the birth time where the file system keeps one, else the change time
  int64_t accessed = 0;
  int64_t written = 0;
};

// What path names, following symbolic links; false when it does not exist.
bool StatEntry(const std::string &path, HostEntryInfo *info);

// An existing file with the read-only attribute (no owner write permission),
// which refuses every write whoever runs the game.
bool IsReadOnlyFile(const std::string &path);

// The same for an existing file (not a folder) opened for reading; false when
// it cannot be opened so.
bool StatOpenedFile(const std::string &path, HostEntryInfo *info);

// The names in a folder, "." and ".." left out, in no particular order.
bool ListFolder(const std::string &path, std::vector<std::string> *names);

// True for the root of the file system (the folder that is its own parent).
bool IsRootFolder(const std::string &path);

// The current folder's absolute path; "" when it cannot be read.
std::string CurrentFolder();

// The running program's own file, symbolic links resolved; "" when it cannot
// be read.
std::string ProgramFile();

// Creates one folder; false when it exists already or its parent does not.
bool MakeFolder(const std::string &path);
// Creates a folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string &path);
// Removes an empty folder.
bool RemoveFolder(const std::string &path);
// Removes a file (never a folder).
bool RemoveFile(const std::string &path);

// Copies a file's contents, permission bits and last-write time. The copy is
// written beside the destination and renamed over it, so an existing
// destination is replaced whole or not at all; without replace an existing
// destination fails the copy (decided at the rename, so no race can replace it).
bool CopyHostFile(const std::string &from, const std::string &to, bool replace);

// Renames or moves a file or folder; an existing destination fails the move.
// A file moves across file systems by a copy and a delete.
bool MoveEntry(const std::string &from, const std::string &to);

// Gives or takes away write permission: taking it clears every write bit,
// giving it sets the owner's.
bool SetWritable(const std::string &path, bool writable);

// Opens an existing file (not a folder) for writing and sets the times given
// (null: leave unchanged). False when it cannot be opened; true once it was,
// even when the file system refuses a time.
bool SetFileTimes(const std::string &path, const int64_t *accessed, const int64_t *written);

// A moment in the local time zone, to the second.
struct CivilTime {
  int year;
  int month;      // 1..12
  int dayOfWeek;  // 0 Sunday .. 6
  int day;        // 1..31
  int hour;
  int minute;
  int second;
};

// The local time of a UTC second count, by the current time-zone rules.
CivilTime LocalTimeOf(int64_t seconds);
// The UTC second count of a local time (the day of the week is not read);
// false when the host cannot represent it.
bool SecondsOfLocalTime(const CivilTime &local, int64_t *seconds);
