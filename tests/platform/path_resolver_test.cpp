// Resolving CP932 names with Windows conventions to host paths on a real folder tree.
#include "platform/path_resolver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char *name;  // CP932
  const char *host;  // relative to the test folder
};

class PathResolverTest : public ::testing::Test {
 protected:
  std::string At(const std::string &relative) const { return root_ + "/" + relative; }

  void MakeFile(const std::string &relative) {
    fs::create_directories(fs::path(At(relative)).parent_path());
    std::ofstream(At(relative)) << "x";
  }

  void SetMtime(const std::string &relative, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, At(relative).c_str(), times, 0), 0);
  }

  void ExpectResolves(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
      SCOPED_TRACE(cases[i].name);
      EXPECT_EQ(ResolvePath(cases[i].name, root_), At(cases[i].host));
    }
  }

  TempFolder temp_{"tamris-path"};
  const std::string root_ = temp_.path().string();
};

TEST_F(PathResolverTest, MatchesEveryComponentRegardlessOfCaseAndSeparator) {
  MakeFile("Data/Sub/File.TXT");
  MakeFile("Data/Sub/Other.bin");
  const Case cases[] = {
      {"Data/Sub/File.TXT", "Data/Sub/File.TXT"},  // as on disk
      {"data\\sub\\file.txt", "Data/Sub/File.TXT"},
      {"DATA/SUB/FILE.TXT", "Data/Sub/File.TXT"},
      {"dAtA\\sUb/fIlE.tXt", "Data/Sub/File.TXT"},
      {"data\\\\sub//file.txt", "Data/Sub/File.TXT"},  // doubled separators
      {"data\\sub\\", "Data/Sub"},
      {"data/sub/OTHER.BIN", "Data/Sub/Other.bin"},
  };
  ExpectResolves(cases, std::size(cases));
}

TEST_F(PathResolverTest, MatchesJapaneseNamesInEitherEncoding) {
  MakeFile("画像/タイトル.BMP");
  MakeFile("ソフト/表.txt");
  MakeFile("\x83\x66\x81\x5B\x83\x5E.DAT");       // データ.DAT as raw CP932
  MakeFile("\x97\x5C\x92\xE8\x95\x5C/Memo.txt");  // folder 予定表 as raw CP932
  MakeFile("\xFD\xFE.Bin");                       // neither CP932 nor UTF-8
  const Case cases[] = {
      {"\x89\xE6\x91\x9C\\\x83\x5E\x83\x43\x83\x67\x83\x8B.bmp", "画像/タイトル.BMP"},
      // ソ and 表 end in 0x5C, which must not split them.
      {"\x83\x5C\x83\x74\x83\x67\\\x95\x5C.TXT", "ソフト/表.txt"},
      {"\x83\x5C\x83\x74\x83\x67/\x95\x5C.txt", "ソフト/表.txt"},
      {"\x83\x66\x81\x5B\x83\x5E.dat", "\x83\x66\x81\x5B\x83\x5E.DAT"},
      {"\x97\x5C\x92\xE8\x95\x5C\\MEMO.TXT", "\x97\x5C\x92\xE8\x95\x5C/Memo.txt"},
      {"\xFD\xFE.BIN", "\xFD\xFE.Bin"},
  };
  ExpectResolves(cases, std::size(cases));
}

TEST_F(PathResolverTest, MissingNamesKeepTheirOwnNameInUtf8) {
  MakeFile("Data/Sub/File.TXT");
  const Case cases[] = {
      {"data\\New.SAV", "Data/New.SAV"},
      {"data\\\x83\x5A\x81\x5B\x83\x75.dat", "Data/セーブ.dat"},
      {"\x83\x5C\\x", "ソ/x"},
      {"data\\Gone\\SUB\\file.txt", "Data/Gone/SUB/file.txt"},  // nothing below a missing folder is matched
      {"data\\sub\\file.txt\\More", "Data/Sub/File.TXT/More"},  // a file is no folder
      {"data\\\x80odd", "Data/\x80odd"},                        // not CP932: the bytes as they are
  };
  ExpectResolves(cases, std::size(cases));
  EXPECT_EQ(ResolvePath("Data\\x", At("None")), At("None/Data/x"));
}

TEST_F(PathResolverTest, PrefersTheExactName) {
  MakeFile("readme.txt");
  MakeFile("README.TXT");
  MakeFile("データ.dat");
  MakeFile("\x83\x66\x81\x5B\x83\x5E.dat");  // the same name in raw CP932
  const Case cases[] = {
      {"readme.txt", "readme.txt"},
      {"README.TXT", "README.TXT"},
      {"\x83\x66\x81\x5B\x83\x5E.dat", "データ.dat"},
  };
  ExpectResolves(cases, std::size(cases));

  std::string either = ResolvePath("ReadMe.Txt", root_);
  EXPECT_TRUE(either == At("readme.txt") || either == At("README.TXT")) << either;
  ForgetFolder(root_);
  EXPECT_EQ(ResolvePath("ReadMe.Txt", root_), either);
}

TEST_F(PathResolverTest, SeesChangesToCachedFolders) {
  fs::create_directory(At("Saves"));
  SetMtime("Saves", 1'000'000'000);
  EXPECT_EQ(ResolvePath("saves\\slot1.dat", root_), At("Saves/slot1.dat"));

  // A changed folder time makes a miss read the folder again.
  MakeFile("Saves/Slot1.DAT");
  SetMtime("Saves", 1'100'000'000);
  EXPECT_EQ(ResolvePath("saves\\slot1.dat", root_), At("Saves/Slot1.DAT"));

  // A folder that looks unchanged is trusted until it is forgotten.
  MakeFile("Saves/Slot2.DAT");
  SetMtime("Saves", 1'100'000'000);
  EXPECT_EQ(ResolvePath("saves\\slot2.dat", root_), At("Saves/slot2.dat"));
  ForgetFolder(At("Saves/"));
  EXPECT_EQ(ResolvePath("saves\\slot2.dat", root_), At("Saves/Slot2.DAT"));

  // A change within the same clock tick as the listing leaves the time as it
  // was; a folder changed that recently is read again on a miss anyway.
  fs::create_directory(At("Fresh"));
  struct stat st;
  ASSERT_EQ(stat(At("Fresh").c_str(), &st), 0);
  EXPECT_EQ(ResolvePath("fresh\\a.txt", root_), At("Fresh/a.txt"));
  MakeFile("Fresh/A.TXT");
  timespec same[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, At("Fresh").c_str(), same, 0), 0);
  EXPECT_EQ(ResolvePath("fresh\\a.txt", root_), At("Fresh/A.TXT"));

  // A folder removed and made again in its place.
  fs::remove_all(At("Saves"));
  MakeFile("Saves/SLOT3.dat");
  SetMtime("Saves", 1'000'000'000);
  EXPECT_EQ(ResolvePath("saves\\slot3.dat", root_), At("Saves/SLOT3.dat"));
}

TEST_F(PathResolverTest, BaseFolderAndRoot) {
  MakeFile("Data/Sub/File.TXT");
  EXPECT_EQ(ResolvePath("data\\sub", root_ + "/"), At("Data/Sub"));
  EXPECT_EQ(ResolvePath("", root_), root_);
  // "." and ".." stay as written and are followed as the system does.
  EXPECT_EQ(ResolvePath("data\\.\\sub\\..\\..\\DATA\\sub", root_), At("Data/./Sub/../../Data/Sub"));

  // A leading separator starts from the root, whatever the base.
  std::string windowsRoot = root_;
  std::replace(windowsRoot.begin(), windowsRoot.end(), '/', '\\');
  EXPECT_EQ(ResolvePath(windowsRoot + "\\DATA\\SUB\\file.txt", "/nonexistent"), At("Data/Sub/File.TXT"));
  EXPECT_EQ(ResolvePath(root_ + "//data/SUB", "/nonexistent"), At("Data/Sub"));
  EXPECT_EQ(ResolvePath("\\"), "/");

  // No base: the current folder, and the result stays relative.
  char *previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  std::string relative = ResolvePath("DATA\\sub\\FILE.txt");
  std::string dotted = ResolvePath(".\\data");
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  for (const char *folder : {".", "Data", "Data/Sub"}) ForgetFolder(folder);
  EXPECT_EQ(relative, "Data/Sub/File.TXT");
  EXPECT_EQ(dotted, "./Data");
}

TEST_F(PathResolverTest, ResolvesWhileOtherThreadsChangeTheFolder) {
  MakeFile("Data/Fixed.TXT");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; i++) {
      MakeFile("Data/New" + std::to_string(i) + ".TXT");
      ForgetFolder(At("Data"));
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    readers.emplace_back([&] {
      while (!stop) {
        if (ResolvePath("DATA\\fixed.txt", root_) != At("Data/Fixed.TXT")) wrong++;
        ResolvePath("data\\new7.txt", root_);
      }
    });
  }
  writer.join();
  for (std::thread &reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ResolvePath("data\\new199.txt", root_), At("Data/New199.TXT"));
}

}  // namespace
