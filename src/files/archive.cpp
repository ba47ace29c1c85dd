// The TMR-ARC2 archive format.
#include "files/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace {

// Assembles a little-endian word; p[3] is widened to 32 bits before the shift by 24, so a high
// byte of 0x80 or more does not shift into the sign bit of an int.
uint32_t Word(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Appends value low byte first, the inverse of Word.
void PutWord(std::vector<uint8_t> *out, uint32_t value) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Binary search that relies on the entries being in CompareCp932NoCase order, the order
// PlanArchive writes them in. With no entries, hi starts at -1 and the loop never runs, which is
// why the bounds are signed.
int64_t ArchiveDirectory::Find(std::string_view member) const {
  int64_t lo = 0, hi = static_cast<int64_t>(entries.size()) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    int order = CompareCp932NoCase(member, Name(static_cast<size_t>(mid)));
    if (order < 0) {
      hi = mid - 1;
    } else if (order > 0) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// The seed is stored in the clear. The count and the name-table size are XORed with the first two
// keystream words from that seed. Neither is checked against the file size here.
bool ParseArchiveHeader(std::span<const uint8_t> header, ArchiveHeader *out) {
  if (header.size() < kArchiveHeaderSize || std::memcmp(header.data(), kArchiveMagic, 8) != 0) return false;
  out->seed = Word(&header[8]);
  ArchiveKeystream keys(out->seed);
  out->count = Word(&header[12]) ^ keys.Next();
  out->namesSize = Word(&header[16]) ^ keys.Next();
  return true;
}

bool ParseArchiveDirectory(const ArchiveHeader &header, std::span<const uint8_t> tables, ArchiveDirectory *out) {
  // The product is taken in 64 bits so a forged count cannot wrap. For example, a count of
  // 0x20000000 gives 6 GiB, which correctly fails the size check instead of becoming a small
  // 32-bit number.
  uint64_t directoryBytes = uint64_t{kArchiveEntrySize} * header.count;
  if (tables.size() < directoryBytes + header.namesSize) return false;
  // A fresh keystream from the same seed is advanced past the two header words. Entry k then
  // decodes with words 3+3k to 5+3k, the same sequence ArchiveHead used to encode it.
  ArchiveKeystream keys(header.seed);
  keys.Next();  // words 1 and 2 went to the header
  keys.Next();
  out->entries.resize(header.count);
  const uint8_t *p = tables.data();
  for (ArchiveEntry &entry : out->entries) {
    entry.nameOffset = Word(p) ^ keys.Next();
    entry.dataOffset = Word(p + 4) ^ keys.Next();
    entry.dataSize = Word(p + 8) ^ keys.Next();
    p += kArchiveEntrySize;
  }
  // The name table starts right after the last entry. Data offsets and sizes are not checked here.
  out->names.assign(reinterpret_cast<const char *>(p), header.namesSize);
  // Every name must end inside the table, or a lookup would read past it.
  for (const ArchiveEntry &entry : out->entries) {
    if (entry.nameOffset >= header.namesSize ||
        std::memchr(out->names.data() + entry.nameOffset, 0, header.namesSize - entry.nameOffset) == nullptr)
      return false;
  }
  return true;
}

// Sorting first makes names that differ only in case neighbours, so comparing each name with the
// one before finds every such pair.
bool PlanArchive(std::vector<ArchiveMemberInfo> *members, std::string *error) {
  std::sort(members->begin(), members->end(),
            [](const auto &a, const auto &b) { return CompareCp932NoCase(a.name, b.name) < 0; });
  uint64_t end = kArchiveHeaderSize;
  for (size_t i = 0; i < members->size(); i++) {
    const ArchiveMemberInfo &member = (*members)[i];
    if (i > 0 && CompareCp932NoCase((*members)[i - 1].name, member.name) == 0) {
      *error = "two members differ only in case: " + Cp932ToUtf8((*members)[i - 1].name) + " and " +
               Cp932ToUtf8(member.name);
      return false;
    }
    // Running end of the archive: header, then per member its entry, its name with NUL, and its
    // data. For one member "A" of 100 bytes: 20 + 12 + 2 + 100 = 134.
    end += kArchiveEntrySize + member.name.size() + 1 + member.size;
  }
  // Past this bound, a data offset or size in a 32-bit entry word could not hold the real value.
  if (end > 0xFFFFFFFFu) {
    *error = "the members do not fit in one archive (4 GiB at most)";
    return false;
  }
  return true;
}

// Expects members already through PlanArchive. The 32-bit casts and sums below stay exact only
// because PlanArchive bounded the total size.
std::vector<uint8_t> ArchiveHead(const std::vector<ArchiveMemberInfo> &members, uint32_t seed) {
  uint32_t namesSize = 0;
  for (const ArchiveMemberInfo &member : members) namesSize += static_cast<uint32_t>(member.name.size()) + 1;
  uint32_t count = static_cast<uint32_t>(members.size());
  // The first member's data starts right after the name table.
  uint32_t data = kArchiveHeaderSize + kArchiveEntrySize * count + namesSize;

  std::vector<uint8_t> head(kArchiveMagic, kArchiveMagic + 8);
  ArchiveKeystream keys(seed);
  PutWord(&head, seed);
  PutWord(&head, count ^ keys.Next());
  PutWord(&head, namesSize ^ keys.Next());
  // Running name offset and data offset. For "A" (100 bytes) then "B" (50): the names take 4 bytes
  // and data starts at 20 + 24 + 4 = 48. A is at offset 48 with name 0; B is at 148 with name 2.
  uint32_t name = 0;
  for (const ArchiveMemberInfo &member : members) {
    uint32_t size = static_cast<uint32_t>(member.size);
    PutWord(&head, name ^ keys.Next());
    PutWord(&head, data ^ keys.Next());
    PutWord(&head, size ^ keys.Next());
    name += static_cast<uint32_t>(member.name.size()) + 1;
    data += size;
  }
  // Names are written with their NULs after all entries, filling exactly namesSize bytes.
  for (const ArchiveMemberInfo &member : members) {
    const char *text = member.name.c_str();
    head.insert(head.end(), text, text + member.name.size() + 1);
  }
  return head;
}
