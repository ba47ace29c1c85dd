// The tamris program end to end: how sessions start and end, what they
// leave behind, and that closing always ends every script thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/archive.h"
#include "script_runner.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class SessionTest : public testing::Test {
 protected:
  // SetUp runs after the members are built, so folder_ already names the temporary folder here.
  void SetUp() override {
    fs::copy_file(TAMRIS_SDK_HEADER, folder_ / "tamris.h");
    // The settings use CRLF line ends. FileSystem=3 lets plain files be read, as the wording
    // expected in the missing-script test shows, so main.c is found outside any archive.
    Write("configure.cfg", "[General]\r\nDebugMode=1\r\nFileSystem=3\r\n");
  }
  // Each call truncates, so writing a name again replaces the file rather than appending to it.
  void Write(const std::string &name, const std::string &text) { std::ofstream(folder_ / name) << text; }
  std::string Read(const std::string &name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    // The file is read in binary and whole, so NUL bytes such as the padding in save.dat are kept.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Only main.c is rewritten. Anything an earlier run left in the folder, such as save.dat or a
  // rewritten configure.cfg, is still there for the next run.
  ScriptRun Run(const std::string &source, const std::vector<std::string> &options = {"--headless"}) {
    Write("main.c", "#include \"tamris.h\"\n" + source);
    return RunScript(folder_, "main.c", options);
  }

  // temp_ must stay declared before folder_, because members are initialised in declaration order
  // and folder_ reads temp_'s path.
  TempFolder temp_{"tamris-session"};
  const fs::path folder_ = temp_.path();
};

// Every line gets a trailing newline, the last one included: {"a", "b"} gives "a\nb\n", and an
// empty list gives "".
std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// Status 0 means main returned or exit() was called, 2 means a runtime error and 1 means a compile
// error. A null output leaves the compiler's wording unchecked.
TEST_F(SessionTest, ExitStatusTellsHowTheSessionEnded) {
  struct Case {
    const char *source;
    int status;
    const char *output;
  } const cases[] = {
      {"void main() { log_out(\"hi\"); }", 0, "hi\n"},
      {"void main() { log_out(\"a\"); exit(); log_out(\"b\"); }", 0, "a\n"},
      {"void main() { int z; z = 0; log_out(\"%d\", 1 / z); }", 2,
       "ERROR : Error: Divide by zero error.\n    at main.c(2) in main, thread 0\n"},
      {"void main() { int x; x = 1 +; }", 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScriptRun run = Run(c.source);
    EXPECT_EQ(run.status, c.status);
    if (c.output != nullptr) {
      EXPECT_EQ(Joined(run.lines), c.output);
    }
  }
}

// An entry without the .c name gets status 1 and prints nothing at all, not even a diagnostic.
TEST_F(SessionTest, AnEntryThatIsNotAScriptStartsNothing) {
  Write("main.txt", "void main() { log_out(\"ran\"); }");
  ScriptRun run = RunScript(folder_, "main.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.lines.empty());
}

// The block is saved at exit even when the file did not exist at sysfile,
// and read back by the next session.
TEST_F(SessionTest, ExitWritesTheSystemFile) {
  // On the first run sysfile finds no file and returns 0, leaving block zeroed. The exit then
  // saves all 8 bytes, "saved" followed by three NULs, which the second run reads back and reports
  // as found.
  const std::string source =
      "char block[8];\n"
      "void main() {\n"
      "  char *text; int i;\n"
      "  log_out(\"found %d [%s]\", sysfile(\"save.dat\", block, 8), block);\n"
      "  text = \"saved\";\n"
      "  for (i = 0; text[i]; i++) block[i] = text[i];\n"
      "  exit();\n"
      "}\n";
  ScriptRun first = Run(source);
  EXPECT_EQ(Joined(first.lines), "found 0 []\n");
  EXPECT_EQ(Read("save.dat"), std::string("saved\0\0\0", 8));
  ScriptRun second = Run(source);
  EXPECT_EQ(Joined(second.lines), "found 1 [saved]\n");
  // No file whose name starts with "save.dat." may remain beside the saved one.
  for (const auto &entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find("save.dat."), std::string::npos) << "temporary file left";
}

TEST_F(SessionTest, AReadOnlySystemFileIsNeverReplaced) {
  Write("save.dat", "oldsave!");
  // Clearing every write bit makes the file read-only for its owner. sysio(1) returns 0, and
  // neither it nor the exit changes the contents or the permissions.
  fs::permissions(folder_ / "save.dat", fs::perms::owner_read | fs::perms::group_read);
  ScriptRun run = Run(
      "char block[8];\n"
      "void main() {\n"
      "  sysfile(\"save.dat\", block, 8);\n"
      "  block[0] = 'N';\n"
      "  log_out(\"sysio %d\", sysio(1));\n"
      "  exit();\n"
      "}\n");
  EXPECT_EQ(Joined(run.lines), "sysio 0\n");
  EXPECT_EQ(Read("save.dat"), "oldsave!") << "neither sysio nor the exit wrote it";
  EXPECT_EQ(fs::status(folder_ / "save.dat").permissions() & fs::perms::owner_write, fs::perms::none);
}

// main logs and returns first, and the thread logs after its 50 ms sleep. Status 0 with both lines
// in that order shows the session waited for the thread.
TEST_F(SessionTest, HeadlessSessionEndsWhenTheLastThreadDoes) {
  ScriptRun run = Run(
      "void late(int n) { sleep(50); log_out(\"thread %d\", n); }\n"
      "void main() { thd_begin(late, 7, 0, 0); log_out(\"main ends\"); }\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Joined(run.lines), "main ends\nthread 7\n");
}

// When the entry script cannot be found, stderr says where it was looked for
// and what FileSystem allowed, after the compiler's box. A script that is
// there but does not compile gets only its own diagnostics.
TEST_F(SessionTest, AMissingEntryScriptSaysWhereItWasLookedFor) {
  // The cases cover three kinds of miss: the file is there but FileSystem forbids plain files, the
  // archive lacks the member, and FileSystem forbids archives.
  struct Case {
    int fileSystem;
    const char *entry;
    bool plainFile;        // quest/main.c exists
    const char *archived;  // quest.bin exists holding this member
    std::vector<std::string> explanation;
  } const cases[] = {
      {1, "quest\\main.c", true, nullptr,
       {"  plain file quest/main.c: there, but not looked at, FileSystem=1 allows archives only (FileSystem=3 allows both)",
        "  archive quest.bin: no such file"}},
      {3, "quest\\main.c", false, "other.c",
       {"  plain file quest/main.c: no such file", "  archive quest.bin: no member main.c"}},
      {2, "quest\\main.c", false, "main.c",
       {"  plain file quest/main.c: no such file",
        "  archives: not looked in, FileSystem=2 allows plain files only (FileSystem=3 allows both)"}},
      {1, "main.c", false, nullptr,
       {"  plain files: not looked at, FileSystem=1 allows archives only (FileSystem=3 allows both)",
        "  archives: none to look in; an archive NAME.bin holds the files under the folder NAME\\"}},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(number);
    // Each case gets its own folder, game0, game1 and so on, so one case's files cannot affect the
    // next. The folder number matches the index shown by SCOPED_TRACE.
    const fs::path game = folder_ / ("game" + std::to_string(number++));
    fs::create_directories(game / "quest");
    std::ofstream(game / "configure.cfg") << "[General]\r\nFileSystem=" << c.fileSystem << "\r\n";
    if (c.plainFile) std::ofstream(game / "quest" / "main.c") << "void main() {}\n";
    if (c.archived != nullptr) {
      // The archive file is written from ArchiveHead alone, for the one member named in the case.
      std::vector<ArchiveMemberInfo> members = {{c.archived, 0, ""}};
      std::string error;
      ASSERT_TRUE(PlanArchive(&members, &error)) << error;
      std::vector<uint8_t> head = ArchiveHead(members, 1);
      std::ofstream(game / "quest.bin", std::ios::binary).write(reinterpret_cast<const char *>(head.data()),
                                                                 static_cast<std::streamsize>(head.size()));
    }
    ScriptRun run = RunScript(game, c.entry);
    EXPECT_EQ(run.status, 1);
    const std::string entry = c.entry;
    const bool inFolder = entry.find('\\') != std::string::npos;
    std::vector<std::string> expected = {
        "ERROR : Error: " + entry + "(0) : \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\xAE"
        "\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97"
        "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82",  // ファイルのオープンに失敗しました。
        std::string("tamris: cannot find the entry script main.c") +
            (inFolder ? " in the script folder quest\\ (" : " (no script folder; ") + "game folder " +
            game.string() + "/)"};
    expected.insert(expected.end(), c.explanation.begin(), c.explanation.end());
    EXPECT_EQ(Joined(run.lines), Joined(expected));
  }

  // A script that is found but does not compile fails with status 1 and no "cannot find"
  // explanation.
  Write("broken.c", "void main() { x = ; }\n");
  ScriptRun run = RunScript(folder_, "broken.c");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Joined(run.lines).find("tamris: cannot find"), std::string::npos) << Joined(run.lines);
}

// Several files that could name the game: stderr says which, and what was
// taken; the single .cfg or --name leaves nothing to say.
TEST_F(SessionTest, AnAmbiguousGameNameSaysWhichWasTaken) {
  // Two .cfg files, or two .bin files, are ambiguous and fall back to the default name, unless a
  // .bin breaks a tie between two .cfg files. A single .cfg, or --name, produces no message at
  // all.
  struct Case {
    std::vector<std::string> files;
    const char *name;  // --name, or null
    const char *message;  // null: none
  } const cases[] = {
      {{"a.cfg", "b.cfg"}, nullptr,
       "tamris: more than one file could name the game (a.cfg, b.cfg); took the default, tamris (--name NAME chooses)"},
      {{"a.cfg", "b.cfg", "quest.bin"}, nullptr,
       "tamris: more than one file could name the game (a.cfg, b.cfg); took quest from quest.bin (--name NAME "
       "chooses)"},
      {{"x.bin", "y.bin"}, nullptr,
       "tamris: more than one file could name the game (x.bin, y.bin); took the default, tamris (--name NAME "
       "chooses)"},
      {{"a.cfg", "x.bin", "y.bin"}, nullptr, nullptr},
      {{"a.cfg", "b.cfg"}, "a", nullptr},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(number);
    const fs::path game = folder_ / ("game" + std::to_string(number++));
    fs::create_directories(game);
    // configure.cfg is copied into every folder but never appears among the candidates. The first
    // case, for example, lists only a.cfg and b.cfg.
    for (const char *file : {"configure.cfg", "tamris.h"}) fs::copy_file(folder_ / file, game / file);
    std::ofstream(game / "main.c") << "#include \"tamris.h\"\nvoid main() { log_out(\"ran\"); }\n";
    // The candidate files are left empty, because only their names are used.
    for (const std::string &file : c.files) std::ofstream(game / file) << "";
    std::vector<std::string> options = {"--headless"};
    if (c.name != nullptr) options.insert(options.end(), {"--name", c.name});
    ScriptRun run = RunScript(game, "main.c", options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Joined(run.lines), c.message != nullptr ? std::string(c.message) + "\nran\n" : "ran\n");
  }
}

// A desktop without a screen: SDL's dummy video driver, which has only the
// software renderer. The window stays open after a failed compile until it
// is closed, and its state is saved.
TEST_F(SessionTest, WindowedSessionsSaveTheWindowState) {
  // The dummy driver is set with overwrite on, and removed at the end so that later tests get the
  // default driver.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // This replaces the fixture's configure.cfg, keeping its two settings and adding
  // MultiInstance=1.
  Write("configure.cfg", "[General]\r\nDebugMode=1\r\nFileSystem=3\r\nMultiInstance=1\r\n");
  // main never returns. Only --quit-after 0.3 ends the session, and status 0 shows that is a
  // normal end. In a window, getkey returns 1.
  ScriptRun run = Run(
      "void main() { char keys[256]; log_out(\"keys %d\", getkey(keys)); caption(\"x\"); for (;;) sleep(5); }",
      {"--quit-after", "0.3"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Joined(run.lines),
            "tamris: no accelerated renderer (Couldn't find matching render driver); the software renderer draws "
            "the picture\nkeys 1\n");
  // configure.cfg is saved when the session ends, now holding FullScreen=0 and a WindowWidth
  // entry.
  std::string saved = Read("configure.cfg");
  EXPECT_NE(saved.find("FullScreen=0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("WindowWidth="), std::string::npos) << saved;

  // The failed compile keeps status 1 even though the window stayed open until the timer closed
  // it.
  run = Run("void main() { x = ; }", {"--quit-after", "0.3"});
  EXPECT_EQ(run.status, 1);
  unsetenv("SDL_VIDEODRIVER");
}

// 32 threads, busy, sleeping, suspended and calling services, all end when
// the session closes, every time; a sanitizer build also reports leaks.
// The rounds close from the script, which takes the same shutdown path as
// the close box without waiting for a timer; one round uses the timer.
TEST_F(SessionTest, ClosingEndsEveryKindOfThread) {
  // main starts threads 1 to 31 one by one, choosing the kind by i % 4, and waits until ready
  // reaches i before starting the next. Each i % 4 == 2 thread is suspended only after it has
  // counted itself. The source is left open so that each run can add its own ending.
  const std::string threads =
      "int ready;\n"
      "void busy(int n) { int i; ready++; for (;;) i++; }\n"
      "void sleeper(int n) { ready++; for (;;) sleep(1000); }\n"
      "void stopped(int n) { int i; ready++; for (;;) i++; }\n"
      "void service(int n) { char keys[256]; ready++; for (;;) getkey(keys); }\n"
      "void main() {\n"
      "  int i, t;\n"
      "  for (i = 1; i < 32; i++) {\n"
      "    if (i % 4 == 0) thd_begin(busy, i, 0, 0);\n"
      "    if (i % 4 == 1) thd_begin(sleeper, i, 0, 0);\n"
      "    if (i % 4 == 2) t = thd_begin(stopped, i, 0, 0);\n"
      "    if (i % 4 == 3) thd_begin(service, i, 0, 0);\n"
      "    while (ready < i) sleep(1);\n"
      "    if (i % 4 == 2) thd_suspend(t);\n"
      "  }\n"
      "  log_out(\"all started\");\n";
  // The ASSERTs stop at the first failing round and report its number with the output.
  for (int round = 0; round < 100; round++) {
    ScriptRun run = Run(threads + "  exit();\n}\n");
    ASSERT_EQ(run.status, 0) << "round " << round << "\n" << Joined(run.lines);
    ASSERT_EQ(Joined(run.lines), "all started\n") << "round " << round;
  }
  // Here main loops on getkey forever, so only the 3-second --quit-after timer closes the session.
  ScriptRun run = Run(threads + "  for (;;) getkey(0);\n}\n", {"--headless", "--quit-after", "3"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Joined(run.lines), "all started\n");
}

}  // namespace
