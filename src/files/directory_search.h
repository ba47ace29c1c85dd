// Directory searches as scripts see them: what a pattern finds, the Windows
// attribute bits and times of an entry, and the 320-byte find record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

inline constexpr uint32_t kFindRecordSize = 320;

// Windows attribute bits.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeNormal = 0x80;

struct FoundEntry {
  std::string name;       // CP932
  std::string shortName;  // CP932 8.3 name; "" for "." and ".."
  HostEntryInfo info;
};

// What a pattern (a CP932 folder part, resolved from the current folder, and
// a name with or without wildcards) finds, in the order a search reports it:
// "." and ".." first (when they match and the folder is not the root), then
// the entries in case-insensitive order. With withShortNames false the short
// names are left empty, which spares listing the folder for a plain name.
std::vector<FoundEntry> SearchFolder(std::string_view pattern, bool withShortNames);

// The attribute bits of an entry named name: directory, or archive for a
// file; read-only for a file nobody may write; hidden for a dot name; normal
// when none of these applies.
uint32_t EntryAttributes(std::string_view name, const HostEntryInfo &info);

// A time as 100-ns intervals since 1601-01-01 UTC (0 for earlier times).
uint64_t FileTimeOf(int64_t nanoseconds);

// The find record of an entry.
void FillFindRecord(const FoundEntry &entry, uint8_t record[kFindRecordSize]);

// A host name or path as scripts see it: CP932 converted from UTF-8, or the
// bytes themselves when they do not convert (names copied from old media,
// which the path resolver takes the same way).
std::string ScriptName(std::string_view host);

// The host folder that holds path ("." for a bare name).
std::string HostFolderOf(const std::string &path);
