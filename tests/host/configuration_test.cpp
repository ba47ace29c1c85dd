// The configuration files in their layers, the entry script they name, and
// the window state written back.
#include "host/configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "script_runner.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Fixture that builds a temporary tree with a game folder and a fake home, and points HOME and
// XDG_CONFIG_HOME into it. The per-user configuration folder is then made inside the temporary
// tree, and TearDown undoes the environment and the global Config.
class ConfigurationTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "game");
    fs::create_directories(root_ / "home" / "Documents");
    fs::create_directories(root_ / "home" / ".config");
    const char *home = std::getenv("HOME");
    // An unset HOME is saved as the empty string, so TearDown then sets HOME to "" rather than
    // removing it.
    savedHome_ = home != nullptr ? home : "";
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    // This points the documents folder at home/Documents. The per-user tests expect the
    // Company/Product folders to be made under it.
    Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    // Game folder with a trailing slash, and "quest" as the name; the other fields start empty.
    // The tests read configPath after ReadConfiguration, and scriptFolder and entryScript after
    // ChooseEntryScript.
    Paths = HostPaths{(root_ / "game").string() + "/", "quest", "", "", ""};
  }
  void TearDown() override {
    setenv("HOME", savedHome_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // Config is a global that outlives each test, so it is reset here; otherwise one test's values
    // would leak into the next.
    Config = HostConfig{};
  }

  // Names are relative to root_, and an existing file is truncated, so each call replaces the
  // whole file.
  void Write(const std::string &name, const std::string &text) { std::ofstream(root_ / name) << text; }
  std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp_{"tamris-config"};
  // Declared after temp_ because members initialise in declaration order; root_ reads temp_'s
  // path.
  const fs::path root_ = temp_.path();
  std::string savedHome_;
};

TEST_F(ConfigurationTest, DefaultsWithoutAnyFile) {
  // A non-default width is planted first, so the 1280 below proves ReadConfiguration resets the
  // value instead of keeping it.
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
  // Mixed-case file name, and in configure.cfg a lower-case section with spaces around '='. Trace:
  // Width goes 800 then 1024, and Height 600 survives because configure.cfg has no Height.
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

  // The per-user file is the third layer. Its Height=700 wins, and Width 1024 still comes from
  // configure.cfg.
  std::ofstream(user / "configure.cfg") << "[Screen]\nHeight=700\n";
  ReadConfiguration();
  EXPECT_EQ(Config.width, 1024);
  EXPECT_EQ(Config.height, 700);
}

TEST_F(ConfigurationTest, InheritanceZeroStopsTheLaterFiles) {
  // Inheritance=0 in the first file: configure.cfg's Width=1024 is ignored, the game's own file
  // becomes the one saved to, and no user folder is made.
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
  // FullScreen=1 is added inside the existing [Screen] section, and a new [Window] section follows
  // a blank line.
  EXPECT_EQ(Read(root_ / "game" / "quest.cfg"),
            "[General]\nInheritance=0\nCompany=Acme\nProduct=Quest\n[Screen]\nWidth=800\nFullScreen=1\n\n"
            "[Window]\nWindowLeft=12\nWindowTop=34\nWindowWidth=800\nWindowHeight=600\n");
  // With RestoreBounds 0 and a save that is not full screen, reading back gives zero for
  // FullScreen and for the window keys.
  Config.restoreBounds = 0;
  SaveWindowState(false);
  ReadConfiguration();
  EXPECT_EQ(Config.fullScreen, 0);
  EXPECT_EQ(Config.windowLeft, 0);
  EXPECT_EQ(Config.windowHeight, 0);
}

TEST_F(ConfigurationTest, UserFolderNamesCannotLeaveTheDocumentsFolder) {
  // A Company of ".." must not make folders outside Documents; the game's own file stays the one
  // saved to.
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
  // 400 characters go in and 255 are kept.
  Write("game/configure.cfg", "[General]\nTitle=" + std::string(400, 'T') + "\n");
  ReadConfiguration();
  EXPECT_EQ(std::string(Config.title), std::string(255, 'T'));
}

// Every key with values no game means: a key that constrains its values
// falls back to its default with a line on stderr naming file, key and text;
// switches, levels and positions keep what they read.
TEST_F(ConfigurationTest, ValuesAKeyCannotMeanFallBackToItsDefault) {
  // kAny and kAll mark keys that accept every int32 value. Those keys never fall back and never
  // print a warning.
  constexpr int32_t kAny = INT32_MIN, kAll = INT32_MAX;
  struct Key {
    const char *section, *key;
    int32_t HostConfig::*field;
    int32_t low, high, step;
  };
  const Key keys[] = {
      {"General", "Inheritance", &HostConfig::inheritance, kAny, kAll, 1},
      {"General", "DebugMode", &HostConfig::debugMode, kAny, kAll, 1},
      {"General", "Error", &HostConfig::error, kAny, kAll, 1},
      {"General", "MultiInstance", &HostConfig::multiInstance, kAny, kAll, 1},
      {"Window", "Resize", &HostConfig::resize, kAny, kAll, 1},
      {"Window", "RestoreBounds", &HostConfig::restoreBounds, kAny, kAll, 1},
      {"Window", "WindowLeft", &HostConfig::windowLeft, kAny, kAll, 1},
      {"Window", "WindowTop", &HostConfig::windowTop, kAny, kAll, 1},
      {"Window", "WindowWidth", &HostConfig::windowWidth, 0, 16384, 1},
      {"Window", "WindowHeight", &HostConfig::windowHeight, 0, 16384, 1},
      {"Screen", "Width", &HostConfig::width, 1, 16384, 1},
      {"Screen", "Height", &HostConfig::height, 1, 16384, 1},
      {"Screen", "Depth", &HostConfig::depth, 8, 32, 8},
      {"Screen", "FullScreen", &HostConfig::fullScreen, kAny, kAll, 1},
      {"Screen", "FixedAspectRatio", &HostConfig::fixedAspectRatio, kAny, kAll, 1},
      {"Screen", "Smoothing", &HostConfig::smoothing, kAny, kAll, 1},
      {"System", "MultiThreading", &HostConfig::multiThreading, kAny, kAll, 1},
      {"System", "Direct3D", &HostConfig::direct3D, kAny, kAll, 1},
      {"System", "DirectSound", &HostConfig::directSound, kAny, kAll, 1},
      {"System", "DirectMusic", &HostConfig::directMusic, kAny, kAll, 1},
      {"System", "DirectInput", &HostConfig::directInput, kAny, kAll, 1},
      {"System", "Net", &HostConfig::net, kAny, kAll, 1},
      {"Drive", "CD", &HostConfig::cd, kAny, kAll, 1},
      {"Option", "GlobalFocus", &HostConfig::globalFocus, kAny, kAll, 1},
      {"Option", "GlobalSound", &HostConfig::globalSound, kAny, kAll, 1},
      {"Option", "Confirmation", &HostConfig::confirmation, kAny, kAll, 1},
      {"Script", "ProgramSize", &HostConfig::programSize, 0, 1 << 30, 1},
      {"Script", "StackSize", &HostConfig::stackSize, 1024, 1 << 30, 1},
      {"Script", "HeapSize", &HostConfig::heapSize, 0, 1 << 30, 1},
  };
  // Each text with the number it is read as. Leading digits count, so "24abc" reads 24, and "abc"
  // reads 0.
  const std::pair<const char *, int32_t> values[] = {
      {"0", 0}, {"-1", -1}, {"7", 7}, {"16", 16}, {"65536", 65536}, {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"abc", 0}, {"24abc", 24},
  };
  const HostConfig defaults;
  for (const Key &k : keys) {
    for (auto [text, read] : values) {
      Write("game/quest.cfg", std::string("[") + k.section + "]\n" + k.key + "=" + text + "\n");
      testing::internal::CaptureStderr();
      ReadConfiguration();
      std::string said = testing::internal::GetCapturedStderr();
      // Worked example: Depth with "24abc" reads 24, which is in 8..32 and divisible by 8, so it
      // is kept. Depth with "7" fails and gets the default. Width with "abc" reads 0, which is
      // below 1, so it also gets the default.
      bool meant = read >= k.low && read <= k.high && read % k.step == 0;
      std::string where = std::string(k.section) + "/" + k.key + "=" + text;
      EXPECT_EQ(Config.*k.field, meant ? read : defaults.*k.field) << where;
      // A rejected value must produce "[Section] Key=text is not " on stderr and name the file. An
      // accepted value must print no such line.
      EXPECT_EQ(said.find(std::string("[") + k.section + "] " + k.key + "=" + text + " is not ") != std::string::npos,
                !meant)
          << where << ": " << said;
      if (!meant) {
        EXPECT_NE(said.find("quest.cfg"), std::string::npos) << said;
      }
    }
  }
}

// A game whose configuration names a screen no display can have still
// starts, on the default screen, and says why; the cursor built-ins that
// scale by the screen size run on it.
TEST_F(ConfigurationTest, AGameWithAnImpossibleScreenStartsOnTheDefaultOne) {
  // Width 0, Height -1 and Depth 7 each fail their range. The game must still run, and its output
  // must carry all three fallback lines.
  Write("game/quest.cfg", "[General]\nFileSystem=3\nError=2\n[Screen]\nWidth=0\nHeight=-1\nDepth=7\n");
  fs::create_directories(root_ / "game" / "quest");
  // TAMRIS_SDK_HEADER is a path defined at build time. Copying it lets the script's #include
  // resolve in the game's script folder.
  fs::copy_file(TAMRIS_SDK_HEADER, root_ / "game" / "quest" / "tamris.h");
  Write("game/quest/main.c",
        "#include \"tamris.h\"\n"
        "main() { int r[4]; r[0] = 0; r[1] = 0; r[2] = 10; r[3] = 10;\n"
        "  log_out(\"moved %d clipped %d\", cur_setpos(5, 5), cur_clip(r)); }\n");
  ScriptRun run = RunScript((root_ / "game").string(), "quest\\main.c");
  EXPECT_EQ(run.status, 0);
  std::string output;
  for (const std::string &line : run.lines) output += line + "\n";
  for (const char *said : {"[Screen] Width=0 is not from 1 to 16384; 1280 is used",
                           "[Screen] Height=-1 is not from 1 to 16384; 720 is used",
                           "[Screen] Depth=7 is not a multiple of 8 from 8 to 32; 24 is used"})
    EXPECT_NE(output.find(said), std::string::npos) << output;
  EXPECT_NE(output.find("moved "), std::string::npos) << output;
}

// A heap the system will not give stops the start with status 1 and a line
// saying why, before any script runs.
TEST_F(ConfigurationTest, AHeapThatCannotBeHadStopsTheStart) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's own mappings need more than the limit";
#endif
  // 1073741824 is 1 << 30, the largest HeapSize the range check accepts. So start-up fails here on
  // memory and not on a range warning.
  Write("game/quest.cfg", "[General]\nFileSystem=3\n[Script]\nHeapSize=1073741824\n");
  fs::create_directories(root_ / "game" / "quest");
  Write("game/quest/main.c", "main() { log_out(\"ran\"); }\n");
  // prlimit caps the data segment at 268435456 bytes (256 MiB), a quarter of the requested heap.
  // Allocation must fail with status 1, and "ran" must never appear.
  ScriptRun run = RunScript((root_ / "game").string(), "quest\\main.c", {"--headless"},
                            {"prlimit", "--data=268435456"});
  EXPECT_EQ(run.status, 1);
  std::string output;
  for (const std::string &line : run.lines) output += line + "\n";
  EXPECT_NE(output.find("tamris: not enough memory for HeapSize=1073741824"), std::string::npos) << output;
  EXPECT_EQ(output.find("ran"), std::string::npos) << output;
}

}  // namespace
