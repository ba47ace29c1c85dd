// Opening files by name: plain files, archive members, the data disc, broken
// archives, and the expanding reader on top.
#include <cstring>
#include <filesystem>
#include <iterator>

#include "files/exp_file.h"
#include "files/lzw.h"
#include "files_fixture.h"

namespace {

// Prefixes of the error-box text; Message appends the name that was asked for.
const char kOpenFailed[] = "ファイルのオープンに失敗しました。FILE - ";
const char kReadFailed[] = "ファイルの読み込みに失敗しました。FILE - ";

// Opens name and gives its contents, or "<none>"; *errors gets what the error
// box printed.
std::string Open(const std::string &name, std::string *errors = nullptr) {
  testing::internal::CaptureStderr();
  std::unique_ptr<FastFile> file = OpenFastFile(name);
  std::string printed = testing::internal::GetCapturedStderr();
  if (errors != nullptr) *errors = printed;
  return file ? Rest(*file) : "<none>";
}

// The full line the error box prints for a failed open or read, ending in one newline.
std::string Message(const char *text, const std::string &name) {
  return "ERROR : Error: " + std::string(text) + name + "\n";
}

// With source 1 the name is tried as archive plus member at each separator from the left.
// "a\\b\\d.png" is found in a.bin as "b\\d.png". "a\\b\\c.png" is not in a.bin, so the lookup goes
// on to a/b.bin, where the member is "c.png".
TEST_F(FilesTest, ArchivesAreTriedAtEachSeparator) {
  PutFile("a/b/c.png", "plain");
  PutArchive("a.bin", {{"b\\d.png", "from a.bin"}});
  PutArchive("a/b.bin", {{"c.png", "from a\\b.bin"}});
  EXPECT_EQ(Open("a\\b\\d.png"), "from a.bin");
  EXPECT_EQ(Open("a\\b\\c.png"), "from a\\b.bin");  // FileSystem 1 never reads the plain file
  // Source 3 reads the plain file when it exists, ahead of any archive.
  SetFileSources(3);
  EXPECT_EQ(Open("a\\b\\c.png"), "plain");
  // Source 2 does not look into archives. The member of a.bin is missed, and the open-failure
  // message names the path as it was asked.
  SetFileSources(2);
  std::string errors;
  EXPECT_EQ(Open("a\\b\\d.png", &errors), "<none>");
  EXPECT_EQ(errors, Message(kOpenFailed, "a\\b\\d.png"));
}

TEST_F(FilesTest, MemberNamesIgnoreAsciiCase) {
  PutArchive("data.bin", {{"bg\\title.png", "title"}, {"bg\\Zebra.png", "zebra"}, {"se\\ok.wav", "ok"}});
  EXPECT_EQ(Open("DATA\\BG\\Title.PNG"), "title");
  EXPECT_EQ(Open("data\\bg\\zebra.PNG"), "zebra");
  // After the archive part either separator works. What follows must match the stored member name
  // byte for byte, apart from ASCII case.
  EXPECT_EQ(Open("data/se\\OK.wav"), "ok");
  // The separator inside a member name is part of it: / is not \.
  std::string errors;
  EXPECT_EQ(Open("data\\se/ok.wav", &errors), "<none>");
  EXPECT_EQ(errors, Message(kOpenFailed, "data\\se/ok.wav"));
}

TEST_F(FilesTest, SecondByteOfADoubleByteCharacterIsNoSeparator) {
  // "\x83\x5C" is one character whose second byte is a backslash.
  PutArchive("\x83.bin", {{"\\x.png", "wrong split"}});  // raw-byte name on disk
  PutArchive("ソ.bin", {{"x.png", "right"}});
  // A split at the trail byte would open the archive named by the lead byte alone and return
  // "wrong split". The expected text comes only from the archive named by the whole character.
  EXPECT_EQ(Open("\x83\x5C\\x.png"), "right");
}

TEST_F(FilesTest, LeadingSeparatorNamesNoArchive) {
  // An empty archive name before a leading separator is never tried, so ".bin" stays unread and
  // the open fails.
  PutArchive(".bin", {{"data\\x.png", "wrong"}});
  std::string errors;
  EXPECT_EQ(Open("\\data\\x.png", &errors), "<none>");
  EXPECT_EQ(errors, Message(kOpenFailed, "\\data\\x.png"));
}

TEST_F(FilesTest, BrokenArchivesAreRefusedWithTheReadMessage) {
  std::vector<ArchiveMemberInfo> one = {{"x.png", 4, ""}};
  // A one-member header built with key 7, followed by the member's four data bytes.
  std::vector<uint8_t> head = ArchiveHead(one, 7);
  std::string good(head.begin(), head.end());
  good += "data";
  // The good archive with the word at offset (12 or above) set to value.
  auto patched = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    ArchiveKeystream keys(7);
    uint32_t key = 0;
    for (size_t word = 0; word <= (offset - 12) / 4; word++) key = keys.Next();
    value ^= key;
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
  };
  // Most cases ask for a name that also exists in data/more.bin. They pass only if the scan gives
  // up at the broken data.bin with the read message, instead of moving on and returning "later
  // archive".
  const char *later = "data\\more\\x.png";  // a later archive holds it: the scan must stop first
  struct Case {
    const char *what;
    std::string bytes;
    const char *name;
  };
  const Case cases[] = {
      {"wrong magic", "TMR-ARC1" + good.substr(8), later},
      {"truncated header", good.substr(0, 10), later},
      {"entry count beyond the file", patched(12, 100000), later},
      {"gigantic entry count", patched(12, 0xFFFFFFFF), later},
      {"name table beyond the file", patched(16, 1 << 20), later},
      {"name offset beyond the table", patched(20, 6), later},
      {"name without a terminator", good.substr(0, 32 + 5) + "Xdata", later},
      {"member beyond the file", patched(24, 1000), "data\\x.png"},
      {"member size beyond the file", patched(28, 1000), "data\\x.png"},
  };
  PutArchive("data/more.bin", {{"x.png", "later archive"}});
  for (const Case &c : cases) {
    PutFile("data.bin", c.bytes);
    std::string errors;
    EXPECT_EQ(Open(c.name, &errors), "<none>") << c.what;
    // Every broken header yields the read-failure message, not the open-failure one, with the name
    // as asked.
    EXPECT_EQ(errors, Message(kReadFailed, c.name)) << c.what;
  }
  // The good archive itself opens.
  PutFile("data.bin", good);
  // The unpatched bytes open, so each failure above comes from its own change.
  EXPECT_EQ(Open("data\\x.png"), "data");
}

TEST_F(FilesTest, ChangedArchiveIsReadAgain) {
  PutArchive("data.bin", {{"x.png", "first"}});
  EXPECT_EQ(Open("data\\x.png"), "first");
  // The new contents differ in size and member count, so the members of the first version must not
  // be served again.
  PutArchive("data.bin", {{"x.png", "second, longer"}, {"y.png", "y"}});
  EXPECT_EQ(Open("data\\x.png"), "second, longer");
  EXPECT_EQ(Open("data\\y.png"), "y");
}

TEST_F(FilesTest, ArchiveReplacedOnDiskIsReadAgain) {
  // Same size and time: only the file itself differs.
  PutArchive("data.bin", {{"x.png", "old!"}});
  std::unique_ptr<FastFile> before = OpenFastFile("data\\x.png");
  ASSERT_NE(before, nullptr);
  PutArchive("next.bin", {{"x.png", "new!"}});
  // The rename puts a different file under the old name while the modification time is copied over
  // and the size stays the same.
  std::filesystem::last_write_time("next.bin", std::filesystem::last_write_time("data.bin"));
  std::filesystem::rename("next.bin", "data.bin");
  EXPECT_EQ(Open("data\\x.png"), "new!");
  EXPECT_EQ(Rest(*before), "old!");  // a handle keeps the file it opened
}

// Each handle keeps its own position even though all three members live in one archive.
TEST_F(FilesTest, HandlesOfOneArchiveReadIndependently) {
  PutArchive("data.bin", {{"a.txt", "abcdefghij"}, {"b.txt", "0123456789"}, {"c.txt", "ABCDEFGHIJ"}});
  struct Case {
    const char *name;
    int64_t start;
    const char *rest;
  };
  const Case cases[] = {{"data\\a.txt", 0, "abcdefghij"},
                        {"data\\b.txt", 3, "3456789"},
                        {"data\\a.txt", 5, "fghij"},
                        {"data\\c.txt", 9, "J"}};
  std::vector<std::unique_ptr<FastFile>> files;
  for (const Case &c : cases) {
    files.push_back(OpenFastFile(c.name));
    ASSERT_NE(files.back(), nullptr) << c.name;
    ASSERT_EQ(files.back()->Seek(c.start, 0), c.start);
  }
  // Two bytes from each in turn, until all are at their ends.
  std::string got[std::size(cases)];
  // Six rounds of two bytes cover the longest rest, ten bytes. Reads at a member's end still
  // succeed, with n set to 0.
  for (int round = 0; round < 6; round++) {
    for (size_t i = 0; i < files.size(); i++) {
      char buffer[2];
      uint32_t n;
      ASSERT_TRUE(files[i]->Read(buffer, 2, &n));
      got[i].append(buffer, n);
    }
  }
  for (size_t i = 0; i < files.size(); i++) EXPECT_EQ(got[i], cases[i].rest) << i;
  // files[1] ended at 10, so stepping back 4 from the current position lands on 6.
  EXPECT_EQ(files[1]->Seek(-4, 1), 6);
  EXPECT_EQ(Rest(*files[1]), "6789");
}

size_t OpenDescriptors() {
  // Counts this process's open descriptors through /proc, so this runs on Linux only. The
  // iterator's own descriptor is counted alike on every call.
  auto fds = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(fds), end(fds)));
}

TEST_F(FilesTest, MoreArchivesThanStayOpen) {
  constexpr int kArchives = 100;  // past the archives kept open
  for (int i = 0; i < kArchives; i++) PutArchive("a" + std::to_string(i) + ".bin", {{"x", std::to_string(i)}});
  const size_t descriptors = OpenDescriptors();
  // The first archive is pushed out while this handle still reads it: the
  // handle shares its descriptor, which stays open until the handle closes.
  std::unique_ptr<FastFile> first = OpenFastFile("a0\\x");
  ASSERT_NE(first, nullptr);
  for (int round = 0; round < 2; round++) {
    // Two passes over all hundred archives force the ones kept open to be dropped and reopened
    // while first still reads a0.bin.
    for (int i = 0; i < kArchives; i++) EXPECT_EQ(Open("a" + std::to_string(i) + "\\x"), std::to_string(i));
  }
  EXPECT_EQ(Rest(*first), "0");
  first.reset();
  // After the handle closes, the count may grow only by a bounded amount, not with the number of
  // archives.
  EXPECT_LE(OpenDescriptors(), descriptors + 64);
}

TEST_F(FilesTest, MemberSeeksStayInsideTheMember) {
  PutArchive("data.bin", {{"a.txt", "0123456789"}, {"b.txt", "ABCDEFGHIJ"}});
  std::unique_ptr<FastFile> file = OpenFastFile("data\\b.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 10);
  struct Case {
    int64_t distance;
    int origin;
    int64_t result;
  };
  // Origins are 0 for start, 1 for current and 2 for end, all measured inside b.txt. Any target
  // outside 0..10 gives -1. For example {3,0} goes to 3, {4,1} to 7 and {-7,1} back to 0.
  const Case cases[] = {{10, 0, 10}, {11, 0, -1}, {-1, 0, -1}, {-10, 2, 0}, {-11, 2, -1}, {1, 2, -1},
                        {0, 2, 10},  {3, 0, 3},   {4, 1, 7},   {-7, 1, 0},  {-1, 1, -1}, {11, 1, -1}};
  for (const Case &c : cases) EXPECT_EQ(file->Seek(c.distance, c.origin), c.result) << c.distance << "/" << c.origin;
  ASSERT_EQ(file->Seek(6, 0), 6);
  EXPECT_EQ(Rest(*file), "GHIJ");  // a read stops at the member's end
}

TEST_F(FilesTest, DataDiscUnderItsFolder) {
  PutFile("disc/data/bg.png", "from the disc");
  PutFile("disc/top.png", "disc root");
  PutArchive("disc/data/se.bin", {{"ok.wav", "member on the disc"}});
  SetDataDiscRoot((folder_ / "disc").string());
  // With the disc root set and the prefix "data\\", a relative name is looked up under disc/data
  // and a leading separator names the disc root. Archives on the disc work as they do locally.
  SetFileSources(3, "data\\");
  EXPECT_EQ(Open("bg.png"), "from the disc");
  EXPECT_EQ(Open("\\top.png"), "disc root");
  EXPECT_EQ(Open("se\\ok.wav"), "member on the disc");
  PutFile("bg.png", "local");
  // A file of the same name in the game folder is preferred over the disc.
  EXPECT_EQ(Open("bg.png"), "local");
}

std::string Packed(const std::string &data, uint32_t declared) {
  // PackHeader carries the declared size, which may disagree with the length of data, followed by
  // the LZW stream of data.
  std::vector<uint8_t> header = PackHeader(declared);
  std::string bytes(header.begin(), header.end());
  std::vector<uint8_t> stream = LzwEncode(std::span(reinterpret_cast<const uint8_t *>(data.data()), data.size()));
  return bytes + std::string(stream.begin(), stream.end());
}

TEST_F(FilesTest, ExpandingReaderServesCompressedAndPlainFilesAlike) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i % 37) + "\n";
  PutFile("packed.txt", Packed(text, static_cast<uint32_t>(text.size())));
  PutFile("plain.txt", "ac");  // shorter than a signature
  PutArchive("data.bin", {{"packed.txt", Packed(text, static_cast<uint32_t>(text.size()))}, {"plain.txt", "acp!"}});
  SetFileSources(3);
  for (const char *name : {"packed.txt", "data\\packed.txt"}) {
    // A packed plain file and a packed archive member read the same way. Size is the expanded
    // length, and seeks follow the member rules.
    std::unique_ptr<ExpFile> file = OpenExpFile(name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->Size(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(file->Seek(5, 0), 5);
    EXPECT_EQ(file->Seek(-1, 0), -1);
    EXPECT_EQ(file->Seek(1, 2), -1);
    EXPECT_EQ(file->Seek(0, 2), static_cast<int64_t>(text.size()));
    EXPECT_EQ(file->Seek(-10, 1), static_cast<int64_t>(text.size()) - 10);
    EXPECT_EQ(Rest(*file), text.substr(text.size() - 10));
  }
  // Files without the packed signature, including one shorter than a signature, are served
  // unchanged.
  std::unique_ptr<ExpFile> plain = OpenExpFile("plain.txt");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Rest(*plain), "ac");
  std::unique_ptr<ExpFile> member = OpenExpFile("data\\plain.txt");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(Rest(*member), "acp!");
}

TEST_F(FilesTest, CompressedFilesThatCannotHoldTheirSizeAreRefusedQuietly) {
  SetFileSources(2);
  // Source 2 keeps these lookups to plain files.
  PutFile("huge.bin", Packed("abc", 0xF0000000));  // gigabytes declared by a few bytes
  PutFile("broken.bin", Packed("abc", 3).substr(0, 8) + "\xFF\xFF\xFF\xFF");
  // A stream that could fill its size but ends early: the rest stays zero.
  const std::string start = "The quick brown fox jumps over the lazy dog";
  PutFile("short.bin", Packed(start, 100));
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenExpFile("huge.bin"), nullptr);
  EXPECT_EQ(OpenExpFile("broken.bin"), nullptr);
  // Both refusals print nothing, unlike the failed opens above.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::unique_ptr<ExpFile> file = OpenExpFile("short.bin");
  ASSERT_NE(file, nullptr);
  // The text is 43 bytes, so 57 zero bytes fill the declared 100.
  EXPECT_EQ(Rest(*file), start + std::string(100 - start.size(), '\0'));
}

}  // namespace
