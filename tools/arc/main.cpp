// tamris-arc: builds, lists, extracts and checks TMR-ARC2 archives, and packs
// and unpacks compressed files, for game authors.
//
// Host file names are UTF-8 (or raw CP932 bytes); member names are CP932, as
// the game's scripts write them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/lzw.h"
#include "platform/text.h"
#include "tool_files.h"

namespace fs = std::filesystem;

namespace {

// Printed to stdout for --help, and to stderr together with exit status 2 whenever main cannot
// match the command line.
const char kUsage[] = R"(usage: tamris-arc COMMAND ...

  create OUT.bin DIR [--sep /]  archive every file under DIR; members are named
                                relative to DIR with \ between folders (or /)
  list ARCHIVE                  print each member's size and name
  extract ARCHIVE DIR           write every member under DIR
  verify ARCHIVE                check the directory order and member bounds
  pack FILE OUT                 write FILE compressed
  unpack FILE OUT               expand a compressed FILE
  --help                        show this text

Exit status: 0 on success, 1 on failure, 2 for a wrong command line.
)";

// Returns 1 so that commands can end with return Error(...) as their exit status; functions that
// return bool use Error(...), false instead, which prints the message and yields false.
int Error(const std::string &message) {
  std::fprintf(stderr, "tamris-arc: %s\n", message.c_str());
  return 1;
}

// A progress line for runs that take a while, redrawn at most 5 times a second.
class Progress {
 public:
  explicit Progress(const char *verb, size_t total) : verb_(verb), total_(total) {}
  // Ends the progress line only if Step ever drew one, so quick runs leave no trace on stderr.
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\n");
  }
  void Step(size_t done) {
    auto now = std::chrono::steady_clock::now();
    // Nothing is drawn during the first second; after that the line is redrawn at most once per
    // 200 ms. For example, steps at 0.5 s, 1.1 s, 1.2 s and 1.35 s draw only at 1.1 s and 1.35 s.
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    // The leading \r moves back to the start of the line, so each redraw overwrites the previous
    // one.
    std::fprintf(stderr, "\r%s %zu/%zu", verb_, done, total_);
  }

 private:
  const char *verb_;
  size_t total_;
  bool shown_ = false;
  // start_ is taken at construction. last_ starts at the clock's epoch, so the first step after
  // the first second is never held back by the 200 ms rule.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

// A host name as CP932: converted from UTF-8, or kept when it is not UTF-8
// (then it already is CP932 bytes from old media).
bool MemberComponent(const std::string &hostName, std::string *out) {
  // A name that does not convert is kept unchanged only if its bytes decode as CP932. Otherwise it
  // returns false, and Create reports that there is no CP932 name.
  if (ConvertUtf8ToCp932(hostName, out)) return true;
  std::string check;
  if (ConvertCp932ToUtf8(hostName, &check) && !ConvertUtf8ToCp932(hostName, &check)) {
    *out = hostName;
    return true;
  }
  return false;
}

// Splits a member name at \ and /, never at the second byte of a double-byte
// character.
std::vector<std::string> SplitMember(const std::string &name) {
  // Starts with one empty part, so a name without separators gives one part and doubled, leading
  // or trailing separators give empty parts: "a\b" gives {"a","b"}, while "a\\b" gives
  // {"a","","b"}.
  std::vector<std::string> parts(1);
  for (Cp932Cursor c(name); !c.AtEnd(); c.Next()) {
    // Code() is the whole character, so the separator test always compares complete characters.
    if (IsPathSeparator(c.Code())) {
      parts.emplace_back();
    } else {
      parts.back() += c.Character();
    }
  }
  return parts;
}

// Holds the whole archive file. Member offsets in the directory are checked against bytes.size(),
// so they count from the start of the file.
struct OpenedArchive {
  std::vector<uint8_t> bytes;
  ArchiveDirectory directory;
};

bool LoadArchive(const char *path, OpenedArchive *archive) {
  ArchiveHeader header;
  if (!ReadFile(path, &archive->bytes)) return Error(std::string("cannot read ") + path), false;
  if (!ParseArchiveHeader(archive->bytes, &header)) return Error(std::string(path) + " is not an archive"), false;
  // The tables must end inside the file before the directory is parsed from the bytes that follow
  // the header.
  if (header.TablesEnd() > archive->bytes.size() ||
      !ParseArchiveDirectory(header, std::span(archive->bytes).subspan(kArchiveHeaderSize), &archive->directory))
    return Error(std::string(path) + ": the directory is broken"), false;
  return true;
}

bool MemberInside(const OpenedArchive &archive, const ArchiveEntry &entry) {
  // The sum is taken in 64 bits, so an offset and a size near 4 GiB cannot wrap round to a small
  // value that passes the check.
  return uint64_t{entry.dataOffset} + entry.dataSize <= archive.bytes.size();
}

int Create(const char *out, const char *dir, char separator) {
  std::vector<ArchiveMemberInfo> members;
  std::error_code error;
  // The error_code form ends the walk at the first failure. That failure is reported after the
  // loop, and a DIR that cannot be opened skips the loop entirely.
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    // The size is recorded now and compared with the bytes read at write time, so a file that
    // changes in between fails the run instead of disagreeing with the written directory.
    ArchiveMemberInfo member{"", it->file_size(), it->path().string()};
    for (const fs::path &part : fs::relative(it->path(), dir)) {
      std::string component;
      if (!MemberComponent(part.string(), &component))
        return Error("no CP932 name for " + it->path().string());
      // The chosen separator goes only between components, so the name never starts or ends with
      // one.
      member.name += (member.name.empty() ? "" : std::string(1, separator)) + component;
    }
    members.push_back(std::move(member));
  }
  if (error) return Error(std::string("cannot read ") + dir + ": " + error.message());
  std::string reason;
  // PlanArchive works on the list in place and explains any refusal in reason. The head and the
  // data below both follow the list's resulting order.
  if (!PlanArchive(&members, &reason)) return Error(reason);
  // The keystream seed only has to be fixed for one archive; deriving it from
  // the names keeps builds of the same folder byte for byte equal.
  uint32_t seed = 2166136261u;
  // FNV-1a over every name in planned order. Renaming or reordering members changes the seed.
  for (const ArchiveMemberInfo &member : members)
    for (char c : member.name) seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
  bool ok = WriteFile(out, [&](std::ofstream &file) {
    std::vector<uint8_t> head = ArchiveHead(members, seed);
    file.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
    Progress progress("create", members.size());
    std::vector<uint8_t> data;
    for (size_t i = 0; i < members.size(); i++) {
      // If this fails, the lambda prints "cannot read" and returns false, and the false result
      // then also prints "cannot write" below.
      if (!ReadFile(members[i].source, &data) || data.size() != members[i].size) {
        Error("cannot read " + members[i].source);
        return false;
      }
      file.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
      progress.Step(i + 1);
    }
    // The stream's state after the writes decides whether WriteFile reports success.
    return static_cast<bool>(file);
  });
  return ok ? 0 : Error(std::string("cannot write ") + out);
}

int List(const char *path) {
  OpenedArchive archive;
  if (!LoadArchive(path, &archive)) return 1;
  for (size_t i = 0; i < archive.directory.entries.size(); i++)
    std::printf("%10u  %s\n", archive.directory.entries[i].dataSize, Cp932ToUtf8(archive.directory.Name(i)).c_str());
  return 0;
}

// A member name that would leave the target folder is refused.
bool SafeMember(const std::string &name) {
  // Rejects an empty name, a leading separator and a drive prefix such as "C:x". Then any empty,
  // "." or ".." component is refused, so "a\..\b", "a\\b" and "a\" are all rejected.
  if (name.empty() || IsPathSeparator(name[0]) || (name.size() >= 2 && name[1] == ':')) return false;
  for (const std::string &part : SplitMember(name))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// Each member is checked just before it is written, so members before a refused one are already on
// disk when the command fails.
int Extract(const char *path, const char *dir) {
  OpenedArchive archive;
  if (!LoadArchive(path, &archive)) return 1;
  const auto &entries = archive.directory.entries;
  Progress progress("extract", entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    std::string name = archive.directory.Name(i);
    std::string shown = Cp932ToUtf8(name);
    if (!SafeMember(name)) return Error("refusing member " + shown + ": it leaves the target folder");
    if (!MemberInside(archive, entries[i])) return Error("member " + shown + " lies outside the archive");
    fs::path target = dir;
    for (const std::string &part : SplitMember(name)) {
      std::string utf8;
      // Each component is written under its UTF-8 host name, or under its raw bytes when it does
      // not convert, mirroring MemberComponent.
      target /= ConvertCp932ToUtf8(part, &utf8) ? utf8 : part;
    }
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    // The subspan stays in range because MemberInside checked this entry above.
    auto data = std::span(archive.bytes).subspan(entries[i].dataOffset, entries[i].dataSize);
    if (error || !WriteFile(target, [&](std::ofstream &file) {
          file.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
          return static_cast<bool>(file);
        }))
      return Error("cannot write " + target.string());
    progress.Step(i + 1);
  }
  return 0;
}

// Unlike extract, it reports every problem instead of stopping at the first one, and it writes
// nothing.
int Verify(const char *path) {
  OpenedArchive archive;
  if (!LoadArchive(path, &archive)) return 1;
  const ArchiveDirectory &directory = archive.directory;
  int problems = 0;
  for (size_t i = 0; i < directory.entries.size(); i++) {
    std::string shown = Cp932ToUtf8(directory.Name(i));
    // ">= 0" also flags equal neighbours, so two names that differ only in case count as out of
    // order: the order must be strictly ascending.
    if (i > 0 && CompareCp932NoCase(directory.Name(i - 1), directory.Name(i)) >= 0) {
      problems++;
      std::fprintf(stderr, "out of order: %s\n", shown.c_str());
    }
    if (!MemberInside(archive, directory.entries[i])) {
      problems++;
      std::fprintf(stderr, "outside the archive: %s\n", shown.c_str());
    }
  }
  if (problems > 0) return Error(std::to_string(problems) + " problem(s) in " + path);
  std::printf("%s: %zu members, ok\n", path, directory.entries.size());
  return 0;
}

// Writes PackHeader followed by the LZW stream. The header carries the original size, which is why
// empty input and input over 32 bits are refused.
int Pack(const char *path, const char *out) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) return Error(std::string("cannot read ") + path);
  if (data.empty()) return Error("an empty file cannot be packed");
  if (data.size() > 0xFFFFFFFFu) return Error("a packed file holds 4 GiB at most");
  std::vector<uint8_t> bytes = PackHeader(static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> stream = LzwEncode(data);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  bool ok = WriteFile(out, [&](std::ofstream &file) {
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
  });
  return ok ? 0 : Error(std::string("cannot write ") + out);
}

int Unpack(const char *path, const char *out) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return Error(std::string("cannot read ") + path);
  // Only the first four bytes of this header are compared. The size field built from 0 is ignored.
  std::vector<uint8_t> signature = PackHeader(0);
  if (bytes.size() < kPackHeaderSize || !std::equal(signature.begin(), signature.begin() + 4, bytes.begin()))
    return Error(std::string(path) + " is not a compressed file");
  // The size is stored big-endian in bytes 4 to 7, so 00 00 01 00 gives 256. The first operand is
  // uint64_t so that the shift by 24 cannot overflow int.
  uint64_t size = uint64_t{bytes[4]} << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
  auto stream = std::span(bytes).subspan(kPackHeaderSize);
  // The declared size is checked against what the stream can expand to before anything is
  // allocated, so a tiny file cannot make this allocate gigabytes.
  if (size > LzwExpansionLimit(stream.size())) return Error(std::string(path) + " declares more than it can hold");
  std::vector<uint8_t> data(size);
  if (!LzwDecode(stream, data)) return Error(std::string(path) + ": the compressed data is broken");
  bool ok = WriteFile(out, [&](std::ofstream &file) {
    file.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
  });
  return ok ? 0 : Error(std::string("cannot write ") + out);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char separator = '\\';
  for (size_t i = 0; i + 1 < args.size(); i++) {
    if (args[i] == "--sep" && (args[i + 1] == "/" || args[i + 1] == "\\")) {
      separator = args[i + 1][0];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  // --help is honoured only as the sole argument.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // With no arguments the command is empty and falls through to the usage text.
  const std::string command = args.empty() ? "" : args[0];
  if (command == "list" && args.size() == 2) return List(args[1].c_str());
  if (command == "verify" && args.size() == 2) return Verify(args[1].c_str());
  // --sep is accepted and ignored by extract, pack and unpack, because it has already been removed
  // from args.
  if (args.size() == 3) {
    const char *a = args[1].c_str(), *b = args[2].c_str();
    if (command == "create") return Create(a, b, separator);
    if (command == "extract") return Extract(a, b);
    if (command == "pack") return Pack(a, b);
    if (command == "unpack") return Unpack(a, b);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
