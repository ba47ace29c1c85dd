// INI profiles read and written with Windows conventions on real files.
#include "platform/ini_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, with helpers for building paths in it, writing and
// reading raw file bytes, and listing entries.
class IniProfileTest : public ::testing::Test {
 protected:
  // One test makes "locked" read-only. Restoring owner rights here also runs when an assertion
  // ends that test early. The error code absorbs the failure in tests where no such folder exists.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(At("locked"), fs::perms::owner_all, ignored);
  }

  // Joins with a plain "/", so relative may name a subfolder, as in "locked/game.ini".
  std::string At(const std::string &relative) const { return root_ + "/" + relative; }

  // Binary mode lets CR, LF and NUL bytes reach the file unchanged. The temporary stream is
  // flushed and closed at the end of the statement.
  void Put(const std::string &path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

  // Returns the file byte for byte, or an empty string if it cannot be opened.
  std::string Get(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // directory_iterator order is unspecified; the callers compare against a single expected name,
  // so order does not matter there.
  std::vector<std::string> Names(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  // temp_ is declared before root_, so it is constructed first and root_ can take its path.
  TempFolder temp_{"tamris-ini"};
  const std::string root_ = temp_.path().string();
};

// Keeps the setuid, setgid and sticky bits as well as the rwx bits, and returns 0 if stat fails.
mode_t ModeOf(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs f with an ordinary user's file permissions even under root. The file
// system user id belongs to a thread, so the change ends with it.
template <typename F>
void AsOrdinaryUser(F f) {
  std::thread([&] {
    // Only root has its file system id changed. Any other user already gets ordinary permission
    // checks.
    if (geteuid() == 0) setfsuid(65534);
    f();
  }).join();
}

// Mixed line endings, a NUL byte and no newline at the end on purpose.
constexpr char kFixture[] =
    "top=outside\r\n"
    "; settings\r\n"
    "[Game]\r\n"
    "Name = Tamris \t\r\n"
    "  Title\t=\t\"  Spaced Out  \"\r\n"
    "Single='x'\n"
    "Mixed=\"y'\n"
    "Semi=a;b=c # not a comment\r\n"
    "Empty=\r\n"
    "Quotes=\"\"\r\n"
    "Volume= -7 \r\n"
    "Count=12abc\r\n"
    "Word=abc\r\n"
    "Plus=+5\r\n"
    "Wrap=4294967297\r\n"
    "Min=-2147483648\r\n"
    "Over=2147483648\r\n"
    "Quoted='42'\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "junk line without equals\r\n"
    "[ Spaced Section ]\r\n"
    "\tkey\t=\ttabbed\t\r\n"
    "[game]\r\n"
    "Late=hidden\r\n"
    "[\x83\x41]\r\n"  // ア, whose trail byte is 'A'
    "\x83\x41=katakana\r\n"
    "[ab\x81]]\r\n"  // a double-byte character ending in ']'
    "k=bracket\r\n"
    "[Unclosed\r\n"
    "u=open\r\n"
    "[Last]\r\n"
    "nul=a\0b\r\n"
    "cr=stray\r\r\n"
    "end=no newline\r";

// Every case is read twice: once as text with fallback "dflt" and once as a number with fallback
// 99.
TEST_F(IniProfileTest, ReadsStringsAndIntegers) {
  const std::string file = At("game.ini");
  // Subtracting 1 from sizeof drops only the array's closing NUL. The NUL inside "nul=a\0b" stays,
  // which a plain C string length would cut off.
  Put(file, std::string_view(kFixture, sizeof kFixture - 1));
  struct Case {
    const char *section;
    const char *key;
    std::string_view text;  // with fallback "dflt"
    int32_t number;         // with fallback 99
  };
  // The numbers show how integers are parsed. Leading digits after an optional sign and blanks are
  // taken, so "12abc" gives 12 and " -7 " gives -7. A word gives 0, an empty value gives the
  // fallback, and values wrap modulo 2^32: 4294967297 is 2^32+1 and gives 1, while 2147483648
  // becomes INT32_MIN. Section and key names match regardless of case and surrounding blanks.
  const Case cases[] = {
      {"Game", "Name", "Tamris", 0},
      {"GAME", "name", "Tamris", 0},
      {" game\t", "NAME ", "Tamris", 0},
      {"Game", "Title", "  Spaced Out  ", 0},
      {"Game", "Single", "x", 0},
      {"Game", "Mixed", "\"y'", 0},
      {"Game", "Semi", "a;b=c # not a comment", 0},
      {"Game", "Empty", "", 99},
      {"Game", "Quotes", "", 99},
      {"Game", "Volume", "-7", -7},
      {"Game", "Count", "12abc", 12},
      {"Game", "Word", "abc", 0},
      {"Game", "Plus", "+5", 5},
      {"Game", "Wrap", "4294967297", 1},
      {"Game", "Min", "-2147483648", INT32_MIN},
      {"Game", "Over", "2147483648", INT32_MIN},
      {"Game", "Quoted", "42", 42},
      {"Game", "Dup", "first", 0},
      {"Game", "Late", "dflt", 99},  // only the first [Game] counts
      {"Game", "top", "dflt", 99},   // before any section
      {"Game", "junk line without equals", "dflt", 99},
      {"Game", "Missing", "dflt", 99},
      {"Nowhere", "Name", "dflt", 99},
      {"", "Name", "dflt", 99},
      {"Game", " ", "dflt", 99},
      {"spaced section", "KEY", "tabbed", 0},
      {"\x83\x41", "\x83\x41", "katakana", 0},
      {"\x83\x61", "\x83\x41", "dflt", 99},  // trail bytes have no case
      {"AB\x81]", "K", "bracket", 0},
      {"unclosed", "u", "open", 0},
      {"Last", "nul", std::string_view("a\0b", 3), 0},
      {"Last", "cr", "stray", 0},
      {"Last", "END", "no newline", 0},
  };
  for (const Case &c : cases) {
    // The trace names the section and key, so a failure inside the loop shows which case failed.
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadProfileString(file, c.section, c.key, "dflt"), c.text);
    EXPECT_EQ(ReadProfileInt(file, c.section, c.key, 99), c.number);
  }
  // A file that does not exist gives each reader its fallback.
  EXPECT_EQ(ReadProfileString(At("none.ini"), "Game", "Name", "dflt"), "dflt");
  EXPECT_EQ(ReadProfileInt(At("none.ini"), "Game", "Name", 99), 99);
}

// Each case removes the file, writes "before" when it is given, and then expects the exact bytes
// after one write.
TEST_F(IniProfileTest, WritesInPlaceKeepingEverythingElse) {
  struct Case {
    const char *before;  // null: no file
    const char *section;
    const char *key;
    const char *value;
    const char *after;
  };
  // These cases show the rules for writing. With no file, an empty file, or a file without any
  // line ending, new lines use CRLF; otherwise they follow the file's own endings. A last line
  // without a newline gets one only when a line is added after it. Values are written as given,
  // with no trimming or quoting. An entry above the first header does not belong to any section.
  // Only the first matching section is changed, even when "[a]" appears again later.
  const Case cases[] = {
      {nullptr, "Game", "Name", "Tamris", "[Game]\r\nName=Tamris\r\n"},
      {"", "B", "b", "2", "[B]\r\nb=2\r\n"},
      // Replacing keeps the entry's spelling and layout, the line endings and
      // every other line, including a later duplicate section.
      {"name=outside\r\n; comment\r\n[Game]\r\n  NAME =\told\t\r\nOther=1\r\n\r\n[game]\r\nname=second\r\n", "game",
       "Name", "new",
       "name=outside\r\n; comment\r\n[Game]\r\n  NAME =\tnew\t\r\nOther=1\r\n\r\n[game]\r\nname=second\r\n"},
      {"[A]\nk=\n", "A", "K", "v", "[A]\nk=v\n"},
      {"[A]\nk=1", "a", "k", "22", "[A]\nk=22"},
      {"[A]\n", "A", "k", " raw;'as is' ", "[A]\nk= raw;'as is' \n"},
      // A new key follows the section's last entry.
      {"[A]\na=1\n; about B\n\n[B]\nb=2\n", "a", "c", "3", "[A]\na=1\nc=3\n; about B\n\n[B]\nb=2\n"},
      {"[A]\n\n[B]\n", "A", "k", "v", "[A]\nk=v\n\n[B]\n"},
      {"[A]\r\na=1", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n"},
      {"k=top\n[A]\n", "A", "k", "v", "k=top\n[A]\nk=v\n"},
      {"[A]\na=1\n[B]\n[a]\nk=2\n", "A", "k", "3", "[A]\na=1\nk=3\n[B]\n[a]\nk=2\n"},
      // A new section goes at the end, after a blank line.
      {"[A]\r\na=1\r\n", "B", "b", "2", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
      {"[A]\na=1\n\n", "B", "b", "2", "[A]\na=1\n\n[B]\nb=2\n"},
      {"x=1", "B", "b", "2", "x=1\r\n\r\n[B]\r\nb=2\r\n"},
      {"[A]\n[B\r", "B", "b", "2", "[A]\n[B\r\nb=2\n"},
  };
  const std::string file = At("game.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(no file)");
    // Removing a file that does not exist just returns false, so the first case really starts with
    // no file.
    fs::remove(file);
    if (c.before) Put(file, c.before);
    EXPECT_TRUE(WriteProfileString(file, c.section, c.key, c.value));
    EXPECT_EQ(Get(file), c.after);
  }
  // game.ini is the only name left, so no write left a temporary file behind.
  EXPECT_EQ(Names(root_), std::vector<std::string>{"game.ini"});
}

// An empty key deletes the whole section. Deleting a key or section that is not there still
// succeeds and leaves the text as it was.
TEST_F(IniProfileTest, DeletesAKeyOrAWholeSection) {
  struct Case {
    const char *before;  // null: no file
    const char *section;
    const char *key;  // "": the whole section
    const char *after;  // null: no file
  };
  // Only the first matching section is touched, so in the second case the k under "[a]" survives.
  // When the last line is removed, the newline ending the line before it is kept.
  const Case cases[] = {
      {"[A]\r\na=1\r\n B = 2 \r\nc=3\r\n", "a", "b", "[A]\r\na=1\r\nc=3\r\n"},
      {"[A]\nk=1\n[a]\nk=2\n", "A", "K", "[A]\n[a]\nk=2\n"},
      {"[A]\na=1\nk=2", "A", "k", "[A]\na=1\n"},
      {"k=top\n[A]\n", "A", "k", "k=top\n[A]\n"},
      {"[A]\na=1\n\n[B]\nb=2\n", "B", "a", "[A]\na=1\n\n[B]\nb=2\n"},
      // A section goes with its comments and blank lines, up to the next header.
      {"x=0\n[A]\na=1\n; note\n\n[B]\nb=2\n", " a ", "", "x=0\n[B]\nb=2\n"},
      {"[A]\na=1\n[B]\nb=2", "B", "", "[A]\na=1\n"},
      {"[A]\na=1\n", "C", "", "[A]\na=1\n"},
      {nullptr, "A", "a", nullptr},
  };
  const std::string file = At("game.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(no file)");
    fs::remove(file);
    if (c.before) Put(file, c.before);
    EXPECT_TRUE(DeleteProfileEntry(file, c.section, c.key));
    if (c.after) EXPECT_EQ(Get(file), c.after);
    else EXPECT_FALSE(fs::exists(file)) << "nothing to remove creates nothing";
  }
  // An empty section name is refused, although deleting from a file that does not exist succeeds.
  EXPECT_FALSE(DeleteProfileEntry(file, "", "a"));
}

// Each case would add a header, split a line, or break the key=value form: an empty or blank
// section, an empty key, a key holding '=' or starting with '[' after blanks, and CR or LF in a
// name or value. Every write must fail and leave the file byte for byte as before.
TEST_F(IniProfileTest, RefusesNamesAndValuesThatWouldChangeTheFileStructure) {
  const std::string file = At("game.ini");
  const char *before = "[A]\nk=1\n";
  Put(file, before);
  struct Case {
    const char *section;
    const char *key;
    const char *value;
  };
  const Case cases[] = {
      {"", "k", "v"},    {" \t", "k", "v"},  {"A", "", "v"},    {"A", "k=x", "v"},
      {"A", " [k", "v"}, {"A\nB", "k", "v"}, {"A", "k\rx", "v"}, {"A", "k", "v\r\n[B]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
    EXPECT_FALSE(WriteProfileString(file, c.section, c.key, c.value));
  }
  EXPECT_EQ(Get(file), before);
}

// The umask is fixed at 022 only for this write, so the new file's mode does not depend on the
// mask the test process inherited. It is restored right away for the other tests.
TEST_F(IniProfileTest, KeepsPermissionBitsAndGivesNewFilesTheDefault) {
  mode_t previous = umask(022);
  bool written = WriteProfileString(At("new.ini"), "A", "k", "v");
  umask(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(ModeOf(At("new.ini")), 0644u);

  // 0604 is a mode no default produces, so seeing it after a rewrite shows the write kept the old
  // file's bits.
  ASSERT_EQ(chmod(At("new.ini").c_str(), 0604), 0);
  ASSERT_TRUE(WriteProfileString(At("new.ini"), "A", "k", "w"));
  EXPECT_EQ(ModeOf(At("new.ini")), 0604u);
}

TEST_F(IniProfileTest, FailsLeavingTheOldFileWhenTheFolderIsNotWritable) {
  const std::string file = At("locked/game.ini");
  fs::create_directory(At("locked"));
  Put(file, "[A]\nk=1\n");
  // With 0755 on the root the ordinary user can reach "locked". With 0555 on "locked" that user
  // can read it but cannot create entries, so writing to the existing file and creating new.ini
  // must both fail.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(At("locked").c_str(), 0555), 0);
  AsOrdinaryUser([&] {
    EXPECT_EQ(ReadProfileString(file, "A", "k", ""), "1");
    EXPECT_FALSE(WriteProfileString(file, "A", "k", "2"));
    EXPECT_FALSE(WriteProfileString(At("locked/new.ini"), "A", "k", "2"));
  });
  EXPECT_EQ(Get(file), "[A]\nk=1\n");
  // After the failed writes, "locked" still holds only the original file, with its text unchanged.
  EXPECT_EQ(Names(At("locked")), std::vector<std::string>{"game.ini"});
}

TEST_F(IniProfileTest, LeavesFilesItCannotReadAlone) {
  // None of these reads as an empty profile that a write would then replace.
  fs::create_directory(At("folder.ini"));
  ASSERT_EQ(mkfifo(At("fifo.ini").c_str(), 0644), 0);
  const std::string huge = At("huge.ini");
  Put(huge, "[A]\nk=1\n");
  // 16 << 20 is 16,777,216, so the file grows to 16,777,217 bytes, one past 16 MiB. The added
  // bytes are zeros after the eight written ones.
  fs::resize_file(huge, (16 << 20) + 1);
  // A folder, a FIFO and the oversized file are each expected to give the fallback when read and
  // to refuse a write.
  for (const std::string &file : {At("folder.ini"), At("fifo.ini"), huge}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ReadProfileString(file, "A", "k", "dflt"), "dflt");
    EXPECT_FALSE(WriteProfileString(file, "A", "k", "2"));
  }
  // Each object keeps its type and size, so the refused writes replaced none of them.
  EXPECT_TRUE(fs::is_directory(At("folder.ini")));
  EXPECT_TRUE(fs::is_fifo(At("fifo.ini")));
  EXPECT_EQ(fs::file_size(huge), (16u << 20) + 1);
  // A missing parent folder makes the write fail rather than create the folder.
  EXPECT_FALSE(WriteProfileString(At("missing/game.ini"), "A", "k", "v"));

  // A file the user may not read, in a folder the user may write to.
  fs::create_directory(At("open"));
  const std::string secret = At("open/secret.ini");
  Put(secret, "[A]\nk=1\n");
  // Mode 0 removes every right, so under AsOrdinaryUser the file cannot be read. The 0777 folder
  // still allows creating files, which leaves the unreadable contents as the only thing that can
  // block the write.
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(At("open").c_str(), 0777), 0);
  AsOrdinaryUser([&] {
    EXPECT_EQ(ReadProfileString(secret, "A", "k", "dflt"), "dflt");
    EXPECT_FALSE(WriteProfileString(secret, "A", "k", "2"));
  });
  EXPECT_EQ(Get(secret), "[A]\nk=1\n");
}

// Four threads each write 20 keys of their own into one shared file, spread over sections S0 to S2
// by k % 3; for example, k=4 goes to S1 as "k<t>_4". Each thread reads every key back right after
// writing it. The final pass checks all 80 keys, so a writer that overwrote another thread's
// change would show up as -1.
TEST_F(IniProfileTest, ConcurrentWritersLoseNoUpdate) {
  const std::string file = At("game.ini");
  constexpr int kThreads = 4;
  constexpr int kKeys = 20;
  auto section = [](int k) { return "S" + std::to_string(k % 3); };
  auto key = [](int t, int k) { return "k" + std::to_string(t) + "_" + std::to_string(k); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // t is captured by value because the loop variable changes. Everything else is captured by
    // reference and lives until the joins below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; k++) {
        EXPECT_TRUE(WriteProfileString(file, section(k), key(t, k), std::to_string(k)));
        EXPECT_EQ(ReadProfileInt(file, section(k), key(t, k), -1), k);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++) {
    for (int k = 0; k < kKeys; k++) EXPECT_EQ(ReadProfileInt(file, section(k), key(t, k), -1), k);
  }
}

}  // namespace
