// The configuration files in their layers, the entry script they name, and
// the window state written back.
#include "host/configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "temp_folder.h"
#include "vm/host_config.h"

namespace fs = std::filesystem;

namespace {

class ConfigurationTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "game");
    fs::create_directories(root_ / "home" / "Documents");
    fs::create_directories(root_ / "home" / ".config");
    const char *home = std::getenv("HOME");
    savedHome_ = home != nullptr ? home : "";
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    Paths = HostPaths{(root_ / "game").string() + "/", "quest", "", "", ""};
  }
  void TearDown() override {
    setenv("HOME", savedHome_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    Config = HostConfig{};
  }

  void Write(const std::string &name, const std::string &text) { std::ofstream(root_ / name) << text; }
  std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp_{"tamris-config"};
  const fs::path root_ = temp_.path();
  std::string savedHome_;
};

TEST_F(ConfigurationTest, DefaultsWithoutAnyFile) {
  Config.width = 1;
  ReadConfiguration();
  EXPECT_EQ(Config.width, 1280);
  EXPECT_EQ(Config.height, 720);
  EXPECT_EQ(Config.fileSystem, 1);
  EXPECT_EQ(Config.stackSize, 0x40000);
  EXPECT_EQ(Config.heapSize, 0x800000);
  EXPECT_EQ(Paths.configPath, (root_ / "game" / "configure.cfg").string());
  ChooseEntryScript();
  EXPECT_EQ(Paths.scriptFolder, "quest\\");
  EXPECT_EQ(Paths.entryScript, "main.c");
}

// Each later file overrides only the keys it has; the per-user file's
// folders are made on first start and it becomes the file saved to.
TEST_F(ConfigurationTest, LaterFilesOverrideOnlyTheirKeys) {
  Write("game/Quest.CFG", "[General]\nCompany=Acme\nProduct=Quest\nTitle=First\n[Screen]\nWidth=800\nHeight=600\n");
  Write("game/configure.cfg", "[screen]\nwidth = 1024\n[Script]\nLoad=scripts\\title.c\n");
  ReadConfiguration();
  EXPECT_EQ(Config.width, 1024);
  EXPECT_EQ(Config.height, 600);
  EXPECT_STREQ(Config.title, "First");
  fs::path user = root_ / "home" / "Documents" / "Acme" / "Quest";
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_EQ(Paths.configPath, (user / "configure.cfg").string());
  ChooseEntryScript();
  EXPECT_EQ(Paths.scriptFolder, "scripts\\");
  EXPECT_EQ(Paths.entryScript, "title.c");

  std::ofstream(user / "configure.cfg") << "[Screen]\nHeight=700\n";
  ReadConfiguration();
  EXPECT_EQ(Config.width, 1024);
  EXPECT_EQ(Config.height, 700);
}

TEST_F(ConfigurationTest, InheritanceZeroStopsTheLaterFiles) {
  Write("game/quest.cfg", "[General]\nInheritance=0\nCompany=Acme\nProduct=Quest\n[Screen]\nWidth=800\n");
  Write("game/configure.cfg", "[Screen]\nWidth=1024\n");
  ReadConfiguration();
  EXPECT_EQ(Config.width, 800);
  EXPECT_EQ(Paths.configPath, (root_ / "game" / "quest.cfg").string());
  EXPECT_FALSE(fs::exists(root_ / "home" / "Documents" / "Acme"));

  Config.windowLeft = 12;
  Config.windowTop = 34;
  Config.windowWidth = 800;
  Config.windowHeight = 600;
  SaveWindowState(true);
  EXPECT_EQ(Read(root_ / "game" / "quest.cfg"),
            "[General]\nInheritance=0\nCompany=Acme\nProduct=Quest\n[Screen]\nWidth=800\nFullScreen=1\n\n"
            "[Window]\nWindowLeft=12\nWindowTop=34\nWindowWidth=800\nWindowHeight=600\n");
  Config.restoreBounds = 0;
  SaveWindowState(false);
  ReadConfiguration();
  EXPECT_EQ(Config.fullScreen, 0);
  EXPECT_EQ(Config.windowLeft, 0);
  EXPECT_EQ(Config.windowHeight, 0);
}

TEST_F(ConfigurationTest, UserFolderNamesCannotLeaveTheDocumentsFolder) {
  Write("game/configure.cfg", "[General]\nCompany=..\nProduct=x\n");
  ReadConfiguration();
  EXPECT_EQ(Paths.configPath, (root_ / "game" / "configure.cfg").string());
  EXPECT_FALSE(fs::exists(root_ / "home" / "x"));
}

TEST_F(ConfigurationTest, ValuesAreMended) {
  struct Case {
    const char *text;
    int32_t fileSystem;
    const char *cdDir;
  } const cases[] = {
      {"[General]\nFileSystem=0\n", 3, ""},
      {"[General]\nFileSystem=2\n[Drive]\nCD-DIR=data\n", 2, "data\\"},
      {"[General]\nFileSystem=junk\n[Drive]\nCD-DIR=data/\n", 3, "data/"},
      {"[Drive]\nCD-DIR=\x83\x5C\n", 1, "\x83\x5C\\"},  // ends in a character whose second byte is 0x5C
  };
  for (const Case &c : cases) {
    Write("game/configure.cfg", c.text);
    ReadConfiguration();
    EXPECT_EQ(Config.fileSystem, c.fileSystem) << c.text;
    EXPECT_STREQ(Config.cdDir, c.cdDir) << c.text;
  }
}

TEST_F(ConfigurationTest, LongStringsAreCutToTheirBuffers) {
  Write("game/configure.cfg", "[General]\nTitle=" + std::string(400, 'T') + "\n");
  ReadConfiguration();
  EXPECT_EQ(std::string(Config.title), std::string(255, 'T'));
}

}  // namespace
