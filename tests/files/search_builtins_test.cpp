// Directory searches: the find record, the order and choice of entries, the
// search tokens, and file_size and file_check, which search too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system_fixture.h"
#include "platform/text.h"

namespace {

// The token value find_first returns when it starts no search; find_close refuses it with 0.
constexpr uint32_t kNoSearch = 0xFFFFFFFF;

// A decoded copy of the record that find_first and find_next fill, with its fields in the order
// Read takes them from memory.
struct Record {
  uint32_t attributes;
  uint64_t created, accessed, written;
  uint32_t sizeHigh, sizeLow, reserved0, reserved1;
  std::string name, shortName;
};

class SearchTest : public FileSystemTest {
 protected:
  // The record block is made once per test, so every Read shows what the latest find call wrote
  // into it.
  void SetUp() override {
    FileSystemTest::SetUp();
    record_ = Block(kRecordSize + 4);  // the 4 bytes past the record show that nothing writes there
  }

  // Words are copied out with memcpy, so no alignment is needed. Each time is two words, the low
  // one first, and both names are read up to their first zero byte.
  Record Read() const {
    const uint8_t *p = ArenaSpan(record_, kRecordSize);
    auto word = [p](size_t at) {
      uint32_t value;
      std::memcpy(&value, p + at, 4);
      return value;
    };
    auto time = [&](size_t at) { return uint64_t{word(at + 4)} << 32 | word(at); };
    Record r;
    r.attributes = word(0);
    r.created = time(4);
    r.accessed = time(12);
    r.written = time(20);
    r.sizeHigh = word(28);
    r.sizeLow = word(32);
    r.reserved0 = word(36);
    r.reserved1 = word(40);
    // The long name runs from offset 44 up to the short name at 304, which leaves it 260 bytes.
    r.name = reinterpret_cast<const char *>(p + 44);
    r.shortName = reinterpret_cast<const char *>(p + 304);
    return r;
  }

  // Starts a search that fills record_ with the first match and returns its token, or kNoSearch.
  uint32_t First(const std::string &pattern) { return CallBuiltin(BI_find_first, {Str(pattern), record_}); }

  // The names a pattern finds, in order.
  std::vector<std::string> Names(const std::string &pattern) {
    std::vector<std::string> names;
    uint32_t search = First(pattern);
    // No match gives an empty list and leaves nothing to close.
    if (search == kNoSearch) return names;
    // This is a do-while because find_first has already written the first match; find_next returns
    // 1 each time it writes another.
    do names.push_back(Read().name);
    while (CallBuiltin(BI_find_next, {search, record_}) == 1);
    // Closing is checked, so a test fails if a search that listed names does not end with a token
    // find_close accepts.
    EXPECT_EQ(CallBuiltin(BI_find_close, {search}), 1u);
    return names;
  }

  // Read takes its fields from offsets below 318; RecordLayout checks that the last two bytes, 318
  // and 319, are zero.
  static constexpr uint32_t kRecordSize = 320;
  uint32_t record_ = 0;
};

TEST_F(SearchTest, RecordLayout) {
  PutFile("save/game1.dat", "12345");
  // 2001-02-03 04:05:06.7890123 UTC, as 100-ns intervals since 1601.
  const timespec times[2] = {{981173106, 789012300}, {981173106 + 60, 0}};
  // Access time gets times[0] and modification time times[1]. 981173106 s after 1970, plus the
  // 11644473600 s from 1601 to 1970, is 12625646706 s, or 126256467060000000 intervals, and
  // 789012300 ns adds 7890123.
  ASSERT_EQ(utimensat(AT_FDCWD, "save/game1.dat", times, 0), 0);
  uint32_t search = First("SAVE\\GAME1.DAT");
  ASSERT_NE(search, kNoSearch);
  Record r = Read();
  // 0x20 is the archive attribute, the only one a plain file gets here.
  EXPECT_EQ(r.attributes, 0x20u);
  EXPECT_EQ(r.accessed, 126256467067890123u);
  // The write time is 60 s later with no fraction: add 600,000,000 intervals and take away the
  // 7890123 of the access time's fraction.
  EXPECT_EQ(r.written, 126256467067890123u + 600'000'000 - 7890123);
  // utimensat cannot set the creation time, so the test only checks that one is there.
  EXPECT_GT(r.created, 0u);
  EXPECT_EQ(r.sizeHigh, 0u);
  EXPECT_EQ(r.sizeLow, 5u);
  EXPECT_EQ(r.reserved0, 0u);
  EXPECT_EQ(r.reserved1, 0u);
  EXPECT_EQ(r.name, "game1.dat");  // the name on disk, not as asked
  EXPECT_EQ(r.shortName, "GAME1.DAT");
  EXPECT_EQ(Bytes(record_ + 318, 6), std::string("\0\0xxxx", 6));
  // The pattern names one file, so there is no second match and find_next returns 0.
  EXPECT_EQ(CallBuiltin(BI_find_next, {search, record_}), 0u);
  EXPECT_EQ(CallBuiltin(BI_find_close, {search}), 1u);
}

TEST_F(SearchTest, SizesPastFourGigabytesUseTheHighWord) {
  std::filesystem::create_directories("big");
  int fd = open("big/huge.bin", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (int64_t{5} << 30) + 7), 0);  // sparse: takes no space
  close(fd);
  ASSERT_NE(First("big\\*.bin"), kNoSearch);
  // 5 GiB plus 7 is 0x140000007, so the high word holds 1 and the low word 0x40000007.
  EXPECT_EQ(Read().sizeHigh, 1u);
  EXPECT_EQ(Read().sizeLow, 0x40000007u);
  // file_size gives only the low word, so this size comes back as 0x40000007.
  EXPECT_EQ(CallBuiltin(BI_file_size, {Str("big\\huge.bin")}), 0x40000007u);
}

TEST_F(SearchTest, AFolderListsDotsFirstThenNamesInAnyCaseOrder) {
  PutFile("save/b.dat", "");
  PutFile("save/A.dat", "");
  PutFile("save/.hidden", "");
  PutFile("save/Long File Name.html", "");
  std::filesystem::create_directories("save/sub");
  // Dot entries come first, then the rest in order without regard to case: '.' sorts before
  // letters, and A, b, L and s follow as if all were one case.
  std::vector<std::string> all = {".", "..", ".hidden", "A.dat", "b.dat", "Long File Name.html", "sub"};
  EXPECT_EQ(Names("save\\*"), all);
  // '/' separates like '\\', and '*.*' also matches names with no dot, such as sub.
  EXPECT_EQ(Names("save/*.*"), all);
  EXPECT_EQ(Names("save\\*.DAT"), (std::vector<std::string>{"A.dat", "b.dat"}));
  // Matching ignores case in both the folder and the name, and '?' stands for exactly one
  // character.
  EXPECT_EQ(Names("SAVE\\?.dat"), (std::vector<std::string>{"A.dat", "b.dat"}));

  // 0x10 marks a folder and 0x02 a hidden entry, which a leading dot gives. A long name that does
  // not fit as a short name loses dots and spaces, keeps six characters, gains ~1 and keeps three
  // characters of its extension.
  const struct {
    const char *name;
    uint32_t attributes;
    const char *shortName;
  } expected[] = {
      {"save\\.hidden", 0x22, "HIDDEN~1"},
      {"save\\sub", 0x10, "SUB"},
      {"save\\long file name.html", 0x20, "LONGFI~1.HTM"},
  };
  for (const auto &e : expected) {
    ASSERT_NE(First(e.name), kNoSearch) << e.name;
    EXPECT_EQ(Read().attributes, e.attributes) << e.name;
    EXPECT_EQ(Read().shortName, e.shortName) << e.name;
  }
  // The search is left open, and only its first entry, the folder itself, is read.
  First("save\\*");
  EXPECT_EQ(Read().attributes, 0x10u);  // "." is the folder itself
  // The dot entry has no short name.
  EXPECT_EQ(Read().shortName, "");
}

TEST_F(SearchTest, TheRootHasNoDotEntries) {
  // There are no dot entries here, so the first name is a real entry of the root.
  std::vector<std::string> names = Names("/*");
  ASSERT_FALSE(names.empty());
  EXPECT_NE(names[0], ".");
  EXPECT_NE(names[0], "..");
}

TEST_F(SearchTest, NamesComeBackInCp932) {
  PutFile("データ.dat", "abc");
  // Patterns go in and names come back as CP932 bytes, not UTF-8.
  EXPECT_EQ(Names(Cp932("デ*")), std::vector<std::string>{Cp932("データ.dat")});
  // In the short name only the ASCII extension is upper-cased.
  EXPECT_EQ(Read().shortName, Cp932("データ.DAT"));
  // file_size also matches the CP932 name without regard to case.
  EXPECT_EQ(CallBuiltin(BI_file_size, {Str(Cp932("データ.DAT"))}), 3u);
}

TEST_F(SearchTest, NothingFoundOrNoRecordGivesNoSearch) {
  PutFile("save/a.dat", "");
  EXPECT_EQ(First("save\\*.txt"), kNoSearch);
  EXPECT_EQ(First("missing\\*"), kNoSearch);
  // A pattern that ends in a separator names no entries.
  EXPECT_EQ(First("save\\"), kNoSearch);
  // 0x100 lies outside script memory, so the record cannot be written and no search starts.
  EXPECT_EQ(CallBuiltin(BI_find_first, {Str("save\\*"), 0x100}), kNoSearch);
  uint32_t search = First("save\\*");
  // find_next fails on the same bad record, yet the token stays valid, since the close that
  // follows returns 1.
  EXPECT_EQ(CallBuiltin(BI_find_next, {search, 0x100}), 0u);
  EXPECT_EQ(CallBuiltin(BI_find_close, {search}), 1u);
  // Once closed, a token is refused by both find_close and find_next.
  EXPECT_EQ(CallBuiltin(BI_find_close, {search}), 0u);
  EXPECT_EQ(CallBuiltin(BI_find_next, {search, record_}), 0u);
  EXPECT_EQ(CallBuiltin(BI_find_close, {kNoSearch}), 0u);
  // A stream token is no search token.
  uint32_t stream = CallBuiltin(BI_fopen, {Str("save\\a.dat"), Str("r")});
  // find_close leaves the stream open, so fclose still succeeds with 0.
  EXPECT_EQ(CallBuiltin(BI_find_close, {stream}), 0u);
  EXPECT_EQ(CallBuiltin(BI_fclose, {stream}), 0u);
}

// file_size gives 0 for a missing file and an empty one alike. file_check returns 1 only when the
// name or pattern matches something; folders count, with a size of 0.
TEST_F(SearchTest, FileSizeAndFileCheckTellMissingFromEmpty) {
  PutFile("empty.dat", "");
  PutFile("some.dat", "1234567");
  std::filesystem::create_directories("folder");
  const struct {
    const char *name;
    uint32_t size;
    uint32_t exists;
  } cases[] = {
      {"missing.dat", 0, 0}, {"empty.dat", 0, 1}, {"SOME.DAT", 7, 1}, {"s*.dat", 7, 1},
      {"*.txt", 0, 0},       {"folder", 0, 1},    {"fold?r", 0, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CallBuiltin(BI_file_size, {Str(c.name)}), c.size) << c.name;
    EXPECT_EQ(CallBuiltin(BI_file_check, {Str(c.name)}), c.exists) << c.name;
  }
}

}  // namespace
