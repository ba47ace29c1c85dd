// The command-line splitter, exec and shell. The programs started are the
// argv writer under various names, which reports the words it was given.
#include "platform/process.h"

#include "system_fixture.h"

namespace {

using Words = std::vector<std::string>;

// An empty line still yields one empty program word, and a leading blank ends an empty program
// word, so the first word always stands for the program. The program word ends at its closing
// quote even with no blank after it, as in `"a b"c`.
TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
  struct Case {
    const char *line;
    Words words;
  };
  // In arguments, each pair of backslashes before a quote gives one backslash and an odd one makes
  // the quote literal, so `a\\\"b` is `a\"b`. Inside quotes a doubled quote gives one quote and
  // ends the quoted span, so `"""a b"""` splits at the blank into `"a` and `b"`.
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"", {""}},
      {"prog  a\t\tb  ", {"prog", "a", "b"}},
      {"  prog", {"", "prog"}},
      // The program: quotes only, backslashes as they are.
      {R"("C:\Program Files\x.exe" arg)", {R"(C:\Program Files\x.exe)", "arg"}},
      {R"(C:\a\"b c)", {R"(C:\a\"b)", "c"}},
      {R"("unterminated program)", {"unterminated program"}},
      {R"("a b"c d)", {"a b", "c", "d"}},
      // The arguments.
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p "" x "")", {"p", "", "x", ""}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\\\\"b")", {"p", R"(a\\b)"}},
      {R"(p a\b\\c\)", {"p", R"(a\b\\c\)"}},
      {R"(p "a""b")", {"p", R"(a"b)"}},
      {R"(p """a b""")", {"p", R"("a)", R"(b")"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      // 表 ends in 0x5C, which is no backslash before the quote.
      {"p \x95\x5C\"a b\"",
       {"p",
        "\x95\x5C"
        "a b"}},
      {"\x95\x5C.exe x", {"\x95\x5C.exe", "x"}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

// PATH holds only the folder's bin, so a PATH lookup reaches only programs a test copies there;
// SetEnvironment restores both variables at teardown.
class ProcessTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    out_ = folder_ / "argv.out";
    SetEnvironment("TAMRIS_ARGV_OUT", out_.string());
    SetEnvironment("PATH", (folder_ / "bin").string());
  }

  // The exec built-in answers 1 when a program started and 0 when none did.
  uint32_t Exec(const std::string &line) { return CallBuiltin(BI_exec, {Str(line)}); }

  fs::path out_;
};

// Each word reaches the tool as split, so `x` survives the `rm -rf x` words and `> y` creates no
// file. Single quotes stay in the word, and `\"` becomes a quote.
TEST_F(ProcessTest, ExecPassesEveryWordUnchangedAndNoShellRuns) {
  CopyIn(TAMRIS_ARGV_WRITER, "tool");
  PutFile("x", "still here");
  ASSERT_EQ(Exec(R"(tool "a b" 'c' $HOME;rm -rf x |tee `id` "q\"uote" back\slash )"
                 "\x95\x5C > y"),
            1u);
  EXPECT_EQ(WrittenArgv(out_), (Words{"./tool", "a b", "'c'", "$HOME;rm", "-rf", "x", "|tee", "`id`", R"(q"uote)",
                                      R"(back\slash)", "表", ">", "y"}));
  EXPECT_TRUE(fs::exists(folder_ / "x"));
  EXPECT_FALSE(fs::exists(folder_ / "y"));
}

// Names match in any case, with or without `.exe`, and a backslash separates folders. A bare name
// is looked for beside the game, then on PATH; an absolute path is reported in full.
TEST_F(ProcessTest, ExecFindsTheProgramAsWindowsDoes) {
  CopyIn(TAMRIS_ARGV_WRITER, "Tool");
  CopyIn(TAMRIS_ARGV_WRITER, "sub/Helper.exe");
  CopyIn(TAMRIS_ARGV_WRITER, "bin/pathtool");
  struct Case {
    std::string line;
    Words words;  // empty: nothing starts
  };
  const Case cases[] = {
      {"tool.EXE 1", {"./Tool", "1"}},  // the bare name, in any case
      {"TOOL 2", {"./Tool", "2"}},
      {"sub\\helper.exe 3", {"sub/Helper.exe", "3"}},
      {"\"Sub/HELPER.exe\" 4", {"sub/Helper.exe", "4"}},
      {"pathtool.exe 5", {"pathtool", "5"}},  // on PATH
      {(folder_ / "bin/pathtool").string() + " 6", {(folder_ / "bin/pathtool").string(), "6"}},
      {"missing.exe", {}},
      {"sub\\pathtool", {}},  // a folder part never falls back to PATH
      {"", {}},
      {"\"\" tool", {}},
  };
  for (const Case &c : cases) {
    // Only a started program writes argv.out; reading it otherwise would wait WrittenArgv's full
    // 1000 tries of 10 ms, ten seconds.
    EXPECT_EQ(Exec(c.line), c.words.empty() ? 0u : 1u) << c.line;
    if (!c.words.empty()) {
      EXPECT_EQ(WrittenArgv(out_), c.words) << c.line;
    }
  }
}

// After dir_setcur the game's own programs are still found first.
TEST_F(ProcessTest, ExecLooksInTheGameFolderBeforeTheCurrentOne) {
  CopyIn(TAMRIS_ARGV_WRITER, "Tool");
  CopyIn(TAMRIS_ARGV_WRITER, "sub/Helper.exe");
  CopyIn(TAMRIS_ARGV_WRITER, "sub/tool");
  SetProgramFolder(folder_.string() + "/");
  // Sub has its own `tool`, yet the bare name still resolves to the game folder's Tool, reported
  // by full path; Helper.exe, absent there, is then found in the current folder.
  fs::current_path("sub");
  ForgetAllFolders();
  EXPECT_EQ(Exec("tool 7"), 1u);
  EXPECT_EQ(WrittenArgv(out_), (Words{(folder_ / "Tool").string(), "7"}));
  EXPECT_EQ(Exec("helper.exe 8"), 1u);
  EXPECT_EQ(WrittenArgv(out_), (Words{"./Helper.exe", "8"}));
  // Clears the program folder so later tests start without one.
  SetProgramFolder("");
}

// Files and folders reach xdg-open as absolute paths and URLs as written; a null or unknown
// operation opens, while explore takes only folders. Missing files, drive-letter paths,
// option-like and empty targets return 0.
TEST_F(ProcessTest, ShellHandsDocumentsAndUrlsToTheDesktopOpener) {
  CopyIn(TAMRIS_ARGV_WRITER, "bin/xdg-open");
  PutFile("docs/readme.txt");
  const std::string readme = (folder_ / "docs/readme.txt").string(), docs = (folder_ / "docs").string();
  struct Case {
    const char *operation;  // null: 0
    const char *target;
    std::string opened;  // empty: nothing starts
  };
  const Case cases[] = {
      {nullptr, "Docs\\README.TXT", readme},
      {"open", "docs/readme.txt", readme},
      {"Edit", "docs\\readme.txt", readme},
      {"print", "docs\\readme.txt", readme},  // unknown operations open
      {"open", "https://example.com/a?b=c;d|e", "https://example.com/a?b=c;d|e"},
      {"open", "mailto:someone@example.com", "mailto:someone@example.com"},
      {"explore", "DOCS", docs},
      {"explore", "docs\\readme.txt", ""},
      {"explore", "https://example.com", ""},
      {"open", "missing.txt", ""},
      {"open", "C:\\readme.txt", ""},
      {"open", "-h", ""},
      {"open", "", ""},
  };
  for (const Case &c : cases) {
    // A null operation goes in as address 0, not as a string.
    uint32_t operation = c.operation != nullptr ? Str(c.operation) : 0;
    EXPECT_EQ(CallBuiltin(BI_shell, {operation, Str(c.target), Str("ignored")}), c.opened.empty() ? 0u : 1u)
        << c.target;
    if (!c.opened.empty()) {
      EXPECT_EQ(WrittenArgv(out_), (Words{"xdg-open", c.opened})) << c.target;
    }
  }
}

}  // namespace
