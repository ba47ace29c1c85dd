// The TMR-ARC2 archive format: reading a directory and laying one out.
//
//   0   "TMR-ARC2"
//   8   seed of the directory keystream
//   12  entry count      XOR keystream word 1
//   16  name-table size  XOR keystream word 2
//   20  count entries {name offset, data offset, data size}, each word XOR
//       the next keystream word
//   ..  the name table: NUL-terminated CP932 names, as they are
//   ..  member data, wherever the entries say
//
// All words are little-endian. Entries are sorted by CompareCp932NoCase of
// their names, so a member is found by binary search. docs/formats.md has the
// whole format for game authors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kArchiveMagic[8] = {'T', 'M', 'R', '-', 'A', 'R', 'C', '2'};
inline constexpr uint32_t kArchiveHeaderSize = 20;
inline constexpr uint32_t kArchiveEntrySize = 12;
inline constexpr uint32_t kArchiveKey = 0x544D5232;  // the format's keystream constant

// The directory keystream: each Next() is one step from the seed on.
class ArchiveKeystream {
 public:
  explicit ArchiveKeystream(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    uint32_t t = state_ ^ kArchiveKey;
    state_ = t ^ ((t ^ (t >> 1)) >> 3) ^ ((t ^ (t << 1)) << 3);
    return state_;
  }

 private:
  uint32_t state_;
};

struct ArchiveHeader {
  uint32_t seed;
  uint32_t count;
  uint32_t namesSize;

  // Bytes from the file start to the end of the name table.
  uint64_t TablesEnd() const { return kArchiveHeaderSize + uint64_t{kArchiveEntrySize} * count + namesSize; }
};

struct ArchiveEntry {
  uint32_t nameOffset;
  uint32_t dataOffset;
  uint32_t dataSize;
};

// A directory read from an archive, every name checked to lie in the table.
struct ArchiveDirectory {
  std::vector<ArchiveEntry> entries;
  std::string names;

  const char *Name(size_t i) const { return names.data() + entries[i].nameOffset; }
  // The entry named member (regardless of ASCII case), or -1.
  int64_t Find(std::string_view member) const;
};

// False when the header does not start with the magic.
bool ParseArchiveHeader(std::span<const uint8_t> header, ArchiveHeader *out);

// The directory and name table that follow the header (tables holds the
// bytes from offset 20 to TablesEnd()). False when a name starts outside the
// table or runs past its end.
bool ParseArchiveDirectory(const ArchiveHeader &header, std::span<const uint8_t> tables, ArchiveDirectory *out);

struct ArchiveMemberInfo {
  std::string name;  // CP932, as scripts will ask for it
  uint64_t size;
  std::string source;  // where the writer takes the data from (a host path)
};

// Puts members into directory order. False, with a reason, when two names
// are equal regardless of case or the archive would not fit 4 GiB offsets.
bool PlanArchive(std::vector<ArchiveMemberInfo> *members, std::string *error);

// Header, directory and name table for planned members, whose data follow
// in the same order right after these bytes.
std::vector<uint8_t> ArchiveHead(const std::vector<ArchiveMemberInfo> &members, uint32_t seed);
