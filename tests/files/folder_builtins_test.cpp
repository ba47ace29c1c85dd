// Folders and files: special folders, the current folder, creating, copying,
// moving and deleting, attributes, and times through the local time record.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <set>

#include "file_system_fixture.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// The all-ones 32-bit word the attribute call returns when it cannot report a name; it is compared
// with the unsigned result of CallBuiltin.
constexpr uint32_t kFailed = 0xFFFFFFFF;

// Script-side names are CP932 bytes, so expected folder names with Japanese text are converted
// before comparison; a failed conversion fails the test but still returns what was produced.
std::string ToCp932(const std::string &utf8) {
  std::string cp932;
  EXPECT_TRUE(ConvertUtf8ToCp932(utf8, &cp932));
  return cp932;
}

// Eight consecutive 16-bit fields, 16 bytes in all, matching the Block(16) records the time
// built-ins read and write; the defaulted equality lets EXPECT_EQ compare whole records.
struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
  bool operator==(const SystemTime &) const = default;
};

// Lets gtest print a record when two differ, so a failure shows the date readably.
std::ostream &operator<<(std::ostream &out, const SystemTime &t) {
  return out << t.year << "-" << t.month << "-" << t.day << " (" << t.dayOfWeek << ") " << t.hour << ":" << t.minute
             << ":" << t.second << "." << t.milliseconds;
}

class FolderTest : public FileSystemTest {
 protected:
  // Each text argument is passed as a script string made by Str; the result is the built-in's raw
  // 32-bit return.
  uint32_t Call(BuiltinNumber number, const std::string &a) { return CallBuiltin(number, {Str(a)}); }
  uint32_t Call(BuiltinNumber number, const std::string &a, const std::string &b) {
    return CallBuiltin(number, {Str(a), Str(b)});
  }

  // dir_getpath or dir_getcur into a 260-byte buffer: the length and the text.
  std::pair<uint32_t, std::string> Path(BuiltinNumber number, std::initializer_list<uint32_t> before) {
    // The path built-ins are given 260 bytes, and the check after the call covers the buffer's
    // full extent.
    uint32_t buffer = Block(260);
    std::vector<uint32_t> words(before);
    // The buffer address goes last, after any leading arguments such as the folder number.
    words.push_back(buffer);
    uint32_t length = CallBuiltin(number, words);
    EXPECT_EQ(Bytes(buffer + length, 260 - length), std::string(260 - length, '\0'));  // the rest is cleared
    return {length, Text(buffer)};
  }

  uint32_t Attributes(const std::string &name) { return Call(BI_file_getattr, name); }

  // For utimensat, times[0] is the access time and times[1] the modification time, both in whole
  // seconds; ASSERT works here because the function returns void.
  static void SetTimes(const char *path, time_t accessed, time_t written) {
    const timespec times[2] = {{accessed, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
  }
  // Keeps the nanoseconds of the modification time, which the settime test needs for its 500 ms
  // check.
  static timespec Written(const char *path) {
    struct stat info;
    stat(path, &info);
    return info.st_mtim;
  }

  // tzset makes the C library reread TZ, so later local-time conversions in this process follow
  // the zone; "JST-9" in POSIX form is nine hours ahead of UTC.
  static void UseTimeZone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

TEST_F(FolderTest, SpecialFoldersEndInASeparator) {
  fs::create_directories(home_ / "文書");
  fs::create_directories(home_ / ".config");
  // Giving the documents folder a Japanese name under the fake home makes the first two cases
  // check both the XDG lookup and the CP932 conversion.
  std::ofstream(home_ / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/文書\"\n";
  std::string home = home_.string();
  const struct {
    int32_t number;
    std::string folder;
  } cases[] = {
      {5, ToCp932(home + "/文書/")},
      {12, ToCp932(home + "/文書/")},
      {40, home + "/"},
      {26, home + "/.config/"},
      {14, home + "/"},  // no table entry: the home folder, as xdg-user-dir answers
      {36, home + "/.local/share/tamris/Windows/"},
      {37, home + "/.local/share/tamris/Windows/System32/"},
      {35, home + "/.local/share/tamris/ProgramData/"},
      {7, ""},  // the autostart folder does not exist
      {9999, ""},
      {-1, ""},
  };
  // Each case checks the text and that the returned length counts the bytes stored, trailing
  // separator included; an empty expectation means a length of 0.
  for (const auto &c : cases) {
    auto [length, folder] = Path(BI_dir_getpath, {static_cast<uint32_t>(c.number)});
    EXPECT_EQ(folder, c.folder) << c.number;
    EXPECT_EQ(length, c.folder.size()) << c.number;
  }
  // Asking for the System32 folder leaves it created on disk, not just named.
  EXPECT_TRUE(fs::is_directory(home_ / ".local/share/tamris/Windows/System32"));
  // An address the call cannot write makes it return 0.
  EXPECT_EQ(CallBuiltin(BI_dir_getpath, {5, 0x100}), 0u);

  // XDG_DATA_HOME replaces the default .local/share base under which the tamris folders are made.
  setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  EXPECT_EQ(Path(BI_dir_getpath, {36}).second, (folder_ / "data/tamris/Windows/").string());
}

TEST_F(FolderTest, CurrentFolderRoundTrip) {
  EXPECT_EQ(Call(BI_dir_create, "Sub"), 1u);
  EXPECT_EQ(Call(BI_dir_create, "sub"), 0u);  // exists already, in any case
  // A parent folder that does not exist is not created, so the call fails; backslashes separate
  // folders.
  EXPECT_EQ(Call(BI_dir_create, "missing\\sub"), 0u);
  PutFile("Sub/inner.txt", "in");
  // Relative names resolve from folder_, and the current folder is reported with a trailing
  // separator.
  std::string start = Path(BI_dir_getcur, {}).second;
  EXPECT_EQ(start, folder_.string() + "/");

  // "SUB" finds "Sub" without regard to case, and dir_getcur then reports the folder's own
  // spelling.
  EXPECT_EQ(Call(BI_dir_setcur, "SUB"), 1u);
  EXPECT_EQ(Path(BI_dir_getcur, {}).second, folder_.string() + "/Sub/");
  EXPECT_EQ(CallBuiltin(BI_file_size, {Str("inner.txt")}), 2u);  // names now resolve from there
  // A failed change leaves the current folder where it was, as the step back with ".." to start
  // shows.
  EXPECT_EQ(Call(BI_dir_setcur, "missing"), 0u);
  EXPECT_EQ(Call(BI_dir_setcur, ".."), 1u);
  EXPECT_EQ(Path(BI_dir_getcur, {}).second, start);
  EXPECT_EQ(Call(BI_dir_setcur, start), 1u);  // what dir_getcur gives is a folder name dir_setcur takes
  // An unwritable buffer makes dir_getcur return 0.
  EXPECT_EQ(CallBuiltin(BI_dir_getcur, {0x100}), 0u);
}

TEST_F(FolderTest, DirDeleteTakesOnlyEmptyFolders) {
  PutFile("full/file", "");
  fs::create_directories("empty");
  EXPECT_EQ(Call(BI_dir_delete, "full"), 0u);
  // Matching ignores case; deleting the same folder again fails because it is gone.
  EXPECT_EQ(Call(BI_dir_delete, "EMPTY"), 1u);
  EXPECT_EQ(Call(BI_dir_delete, "empty"), 0u);
  // A file is not a folder, so dir_delete refuses it and the file stays.
  EXPECT_EQ(Call(BI_dir_delete, "full\\file"), 0u);
  EXPECT_TRUE(fs::exists("full/file"));
  EXPECT_FALSE(fs::exists("empty"));
}

TEST_F(FolderTest, FileCopyHonoursFailIfExistsAndReadOnlyTargets) {
  PutFile("a.txt", "new");
  // a.txt gets a known last-write time so the overwrite below can be checked to carry it over.
  SetTimes("a.txt", 1000000000, 1000000000);
  PutFile("b.txt", "old");
  PutFile("locked.txt", "locked");
  // Removing the owner write bit is what the built-ins read back as read-only.
  fs::permissions("locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories("folder");

  // A third argument of 1 means fail if the target exists; b.txt exists, so nothing is copied.
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("a.txt"), Str("b.txt"), 1}), 0u);
  EXPECT_EQ(Contents("b.txt"), "old");
  // With the flag clear the existing target is overwritten, the names again matched without case.
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("A.TXT"), Str("B.TXT"), 0}), 1u);
  EXPECT_EQ(Contents("b.txt"), "new");
  EXPECT_EQ(Written("b.txt").tv_sec, 1000000000);  // the copy keeps the last-write time
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("a.txt"), Str("c.txt"), 1}), 1u);
  EXPECT_EQ(Contents("c.txt"), "new");
  // A read-only target is not overwritten and keeps its contents.
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("a.txt"), Str("locked.txt"), 0}), 0u);
  EXPECT_EQ(Contents("locked.txt"), "locked");
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("locked.txt"), Str("d.txt"), 0}), 1u);
  EXPECT_EQ(Attributes("d.txt"), 0x21u);  // and the read-only attribute
  // A missing source, a folder as source or target, and a target in a missing folder all fail.
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("missing"), Str("e.txt"), 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("folder"), Str("e.txt"), 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("a.txt"), Str("folder"), 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("a.txt"), Str("nowhere\\a.txt"), 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_file_copy, {Str("b.txt"), Str("B.TXT"), 0}), 0u) << "onto itself";

  // The listing shows the failed copies left no stray files; "home" is the fixture's home folder
  // inside the current folder.
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(".")) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "locked.txt", "folder", "home"}));
}

TEST_F(FolderTest, FileMoveRefusesAnExistingDestination) {
  PutFile("a.txt", "a");
  PutFile("b.txt", "b");
  PutFile("tree/leaf", "");
  // B.TXT names the existing b.txt, so the move is refused and both files keep their contents.
  EXPECT_EQ(Call(BI_file_move, "a.txt", "B.TXT"), 0u);
  EXPECT_EQ(Contents("a.txt"), "a");
  EXPECT_EQ(Contents("b.txt"), "b");
  EXPECT_EQ(Call(BI_file_move, "A.txt", "tree\\moved.txt"), 1u);
  EXPECT_EQ(Contents("tree/moved.txt"), "a");
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_EQ(Call(BI_file_move, "tree", "renamed"), 1u);  // folders move too
  EXPECT_TRUE(fs::exists("renamed/leaf"));
  EXPECT_EQ(Call(BI_file_move, "missing", "x"), 0u);
  // The moved file is found through the renamed folder by a backslash path.
  EXPECT_EQ(CallBuiltin(BI_file_check, {Str("renamed\\moved.txt")}), 1u);
}

TEST_F(FolderTest, FileMoveOntoItselfChangesOnlyTheCase) {
  PutFile("tree/save.dat", "kept");
  // Source and target resolve to the same file; the TREE part resolves to the existing tree
  // folder, so only the file name's spelling changes.
  EXPECT_EQ(Call(BI_file_move, "tree\\save.dat", "TREE\\Save.DAT"), 1u);
  EXPECT_EQ(Contents("tree/Save.DAT"), "kept") << "the folder keeps its spelling";
  EXPECT_FALSE(fs::exists("tree/save.dat"));
  // The old spelling still finds Save.DAT without regard to case, so moving it onto its own
  // spelling succeeds and changes nothing.
  EXPECT_EQ(Call(BI_file_move, "tree\\save.dat", "tree\\Save.DAT"), 1u) << "the same spelling";
  EXPECT_EQ(Contents("tree/Save.DAT"), "kept");
  // A folder can also be renamed by case alone.
  EXPECT_EQ(Call(BI_file_move, "tree", "Tree"), 1u);
  EXPECT_EQ(Contents("Tree/Save.DAT"), "kept");
  EXPECT_EQ(Call(BI_file_move, "missing.dat", "missing.dat"), 0u) << "nothing to move";
}

TEST_F(FolderTest, FileDeleteRefusesFoldersAndReadOnlyFiles) {
  PutFile("plain.txt", "");
  PutFile("locked.txt", "");
  fs::create_directories("folder");
  // 0x01 is the read-only bit the copy test reads back; it blocks the deletion below.
  CallBuiltin(BI_file_setattr, {Str("locked.txt"), 0x01});
  EXPECT_EQ(Call(BI_file_delete, "missing"), 0u);
  EXPECT_EQ(Call(BI_file_delete, "folder"), 0u);
  EXPECT_EQ(Call(BI_file_delete, "locked.txt"), 0u);
  EXPECT_EQ(Call(BI_file_delete, "PLAIN.TXT"), 1u);
  EXPECT_FALSE(fs::exists("plain.txt"));
  EXPECT_EQ(CallBuiltin(BI_file_check, {Str("plain.txt")}), 0u);
  // Setting 0x80 alone clears the read-only bit, after which deletion works.
  CallBuiltin(BI_file_setattr, {Str("locked.txt"), 0x80});
  EXPECT_EQ(Call(BI_file_delete, "locked.txt"), 1u);
}

TEST_F(FolderTest, AttributesFromPermissionsAndNames) {
  PutFile("file.txt", "");
  PutFile(".dotfile", "");
  fs::create_directories("folder");
  // The name is matched without case; 0x20 is what a plain file reports and 0x10 a folder.
  EXPECT_EQ(Attributes("FILE.TXT"), 0x20u);
  // A name starting with a dot adds 0x02 to the plain-file value, a bit setattr itself cannot
  // keep.
  EXPECT_EQ(Attributes(".dotfile"), 0x22u);
  EXPECT_EQ(Attributes("folder"), 0x10u);
  EXPECT_EQ(Attributes("missing"), kFailed);
  EXPECT_EQ(Attributes("*.txt"), kFailed);  // no wildcards here

  // Setting three bits at once succeeds, but only the read-only bit is stored, through the write
  // permission.
  EXPECT_EQ(CallBuiltin(BI_file_setattr, {Str("file.txt"), 0x01 | 0x02 | 0x04}), 1u);
  EXPECT_EQ(Attributes("file.txt"), 0x21u);  // hidden and system cannot be kept
  EXPECT_FALSE(Writable("file.txt"));
  EXPECT_EQ(CallBuiltin(BI_file_setattr, {Str("file.txt"), 0x80}), 1u);
  EXPECT_EQ(Attributes("file.txt"), 0x20u);
  EXPECT_TRUE(Writable("file.txt"));
  // A folder keeps its write permission while the call still reports success.
  EXPECT_EQ(CallBuiltin(BI_file_setattr, {Str("folder"), 0x01}), 1u);  // ignored for folders
  EXPECT_TRUE(Writable("folder"));
  EXPECT_EQ(CallBuiltin(BI_file_setattr, {Str("missing"), 0x01}), 0u);
}

TEST_F(FolderTest, FileGettimeGivesLocalTimeRecords) {
  UseTimeZone("JST-9");
  PutFile("file", "");
  fs::create_directories("folder");
  // Access is one hour before the write time so the two records differ; with JST-9, 04:05:06 UTC
  // reads as 13:05:06 local and the access time as 12:05:06.
  SetTimes("file", 981173106 - 3600, 981173106);  // 2001-02-03 04:05:06 UTC, a Saturday
  // Zero record addresses are skipped, so these calls only check the name: a file succeeds, a
  // missing name or a folder fails.
  EXPECT_EQ(CallBuiltin(BI_file_gettime, {Str("file"), 0, 0, 0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_file_gettime, {Str("missing"), 0, 0, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_file_gettime, {Str("folder"), 0, 0, 0}), 0u);

  uint32_t created = Block(16), accessed = Block(16), written = Block(16);
  EXPECT_EQ(CallBuiltin(BI_file_gettime, {Str("file"), created, accessed, written}), 1u);
  SystemTime a, w;
  ArenaLoad(accessed, &a);
  ArenaLoad(written, &w);
  // The third field is the day of the week counted from Sunday as 0, so the Saturday gives 6.
  EXPECT_EQ(w, (SystemTime{2001, 2, 6, 3, 13, 5, 6, 0}));
  EXPECT_EQ(a, (SystemTime{2001, 2, 6, 3, 12, 5, 6, 0}));
  // The creation record is filled in, though its time is not checked.
  EXPECT_NE(Bytes(created, 16), std::string(16, 'x'));
  // A record that cannot be written fails the call before anything is written.
  uint32_t fresh = Block(16);
  EXPECT_EQ(CallBuiltin(BI_file_gettime, {Str("file"), 0, fresh, 0x100}), 0u);
  EXPECT_EQ(Bytes(fresh, 16), std::string(16, 'x'));
}

TEST_F(FolderTest, FileSettimeRoundTrip) {
  UseTimeZone("JST-9");
  PutFile("file", "");
  SetTimes("file", 981173106, 981173106);
  uint32_t record = Block(16);
  // 23:59:58.500 in JST on 1999-12-31 is 14:59:58.500 UTC, nine hours back; the 500 milliseconds
  // reach tv_nsec as 500000000.
  const SystemTime set{1999, 12, 0, 31, 23, 59, 58, 500};  // the day of the week is not read
  ArenaStore(record, set);
  // Same slot order as file_gettime: the one record sets the first and third times, and the access
  // slot is 0.
  EXPECT_EQ(CallBuiltin(BI_file_settime, {Str("file"), record, 0, record}), 1u);
  timespec written = Written("file");
  EXPECT_EQ(written.tv_sec, 946652398);  // 1999-12-31 14:59:58 UTC
  EXPECT_EQ(written.tv_nsec, 500000000);
  uint32_t accessed = Block(16), back = Block(16);
  CallBuiltin(BI_file_gettime, {Str("file"), 0, accessed, back});
  SystemTime a, w;
  ArenaLoad(accessed, &a);
  ArenaLoad(back, &w);
  // The day of the week read back is computed from the date, 5 for that Friday, though 0 was
  // stored.
  EXPECT_EQ(w, (SystemTime{1999, 12, 5, 31, 23, 59, 58, 500}));
  EXPECT_EQ(a, (SystemTime{2001, 2, 6, 3, 13, 5, 6, 0}));  // address 0 left it alone

  // A record naming no valid time leaves its time as it was; the call still succeeds.
  ArenaStore(record, SystemTime{2000, 13, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(CallBuiltin(BI_file_settime, {Str("file"), 0, 0, record}), 1u);
  EXPECT_EQ(Written("file").tv_sec, 946652398);
  EXPECT_EQ(CallBuiltin(BI_file_settime, {Str("missing"), 0, 0, 0}), 0u);
  // An unreadable record address fails the call.
  EXPECT_EQ(CallBuiltin(BI_file_settime, {Str("file"), 0, 0, 0x100}), 0u);
  // Once read-only, the file cannot be opened for writing, so the call fails even with no times to
  // set.
  CallBuiltin(BI_file_setattr, {Str("file"), 0x01});
  EXPECT_EQ(CallBuiltin(BI_file_settime, {Str("file"), 0, 0, 0}), 0u);  // cannot be opened for writing
}

}  // namespace
