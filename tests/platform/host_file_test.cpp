// Replacing a file's contents in one step.
#include "platform/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; if the file cannot be opened, the stream fails and the result
// is an empty string.
std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostFileTest, ReplaceKeepsModeAndLeavesNothingBehind) {
  TempFolder temp("tamris-replace");
  const fs::path folder = temp.path(), save = folder / "save.dat";
  // The length counts bytes, so 5 covers exactly "first" and no terminator is written.
  ASSERT_TRUE(ReplaceFile(save, "first", 5));
  EXPECT_EQ(Contents(save), "first");
  // The mode is changed between the two writes, so the second replacement has to carry 0600 over
  // rather than give the file a fresh mode.
  chmod(save.c_str(), 0600);
  ASSERT_TRUE(ReplaceFile(save, "second!", 7));
  EXPECT_EQ(Contents(save), "second!");
  struct stat info;
  ASSERT_EQ(stat(save.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Exactly one entry in the folder shows that the replacement left no temporary file beside
  // save.dat.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A parent folder that does not exist must make the call return false.
  EXPECT_FALSE(ReplaceFile(folder / "missing" / "save.dat", "x", 1));
  // A folder nobody may write to: the old file stays whole (root writes anyway).
  chmod(folder.c_str(), 0500);
  if (geteuid() != 0) {
    EXPECT_FALSE(ReplaceFile(save, "third", 5));
    EXPECT_EQ(Contents(save), "second!");
  }
  // Gives the owner full rights to the folder again, as it had before the lock above.
  chmod(folder.c_str(), 0700);
}

}  // namespace
