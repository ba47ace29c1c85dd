// The INI built-ins: which file a name means, and how ini_gets fills its buffer.
#include "file_system_fixture.h"

namespace fs = std::filesystem;

namespace {

// Wrappers turn C strings into script strings and pass 0 where a name is null.
class ProfileTest : public FileSystemTest {
 protected:
  void TearDown() override {
    // Clears the configuration path so the next test starts with none set;
    // MissingNamesReadTheDefault relies on that.
    SetProfilePath("");
    FileSystemTest::TearDown();
  }

  // The file argument: 0 for none.
  uint32_t File(const char *name) { return name != nullptr ? Str(name) : 0; }

  // The value goes in as its 32-bit pattern, so -5 travels in two's complement.
  uint32_t SetInt(const char *section, const char *key, int32_t value, const char *file) {
    return CallBuiltin(BI_ini_seti, {Str(section), Str(key), static_cast<uint32_t>(value), File(file)});
  }
  uint32_t SetString(const char *section, const char *key, const char *value, const char *file) {
    return CallBuiltin(BI_ini_sets, {Str(section), Str(key), Str(value), File(file)});
  }
  // The raw result is read back as signed, so a stored -5 returns as -5.
  int32_t GetInt(const char *section, const char *key, int32_t fallback, const char *file) {
    return static_cast<int32_t>(
        CallBuiltin(BI_ini_geti, {Str(section), Str(key), static_cast<uint32_t>(fallback), File(file)}));
  }
  // ini_gets into a buffer of size bytes: the count and the text stored.
  std::pair<uint32_t, std::string> GetString(const char *section, const char *key, const char *fallback, int32_t size,
                                             const char *file) {
    // At least one byte is allocated so there is an address even for size 0 or negative; then one
    // raw byte is read back to show whether it was touched.
    uint32_t buffer = Block(static_cast<uint32_t>(size > 0 ? size : 1));
    uint32_t count = CallBuiltin(BI_ini_gets, {Str(section), Str(key), fallback != nullptr ? Str(fallback) : 0, buffer,
                                               static_cast<uint32_t>(size), File(file)});
    return {count, size > 0 ? Text(buffer) : Bytes(buffer, 1)};
  }
};

TEST_F(ProfileTest, NoFileNameMeansTheConfigurationFile) {
  PutFile("configure.cfg", "[General]\r\nDebugMode=1\r\n[Screen]\r\nWidth=640\r\n");
  SetProfilePath((folder_ / "configure.cfg").string());
  EXPECT_EQ(GetInt("Screen", "Width", 0, nullptr), 640);
  // The key is missing, so the fallback comes back.
  EXPECT_EQ(GetInt("screen", "HEIGHT", 480, nullptr), 480);
  EXPECT_EQ(SetInt("Game", "Score", -5, nullptr), 1u);
  EXPECT_EQ(SetString("Game", "Name", "hero", nullptr), 1u);
  // The new section is appended after a blank line, with CRLF line ends like the rest of the file.
  EXPECT_EQ(Contents("configure.cfg"),
            "[General]\r\nDebugMode=1\r\n[Screen]\r\nWidth=640\r\n\r\n[Game]\r\nScore=-5\r\nName=hero\r\n");
  EXPECT_EQ(GetInt("Game", "Score", 0, nullptr), -5);
  EXPECT_EQ(GetString("Game", "Name", "", 100, nullptr), (std::pair<uint32_t, std::string>{4, "hero"}));
}

TEST_F(ProfileTest, ABareNameLivesInTheWindowsFolder) {
  fs::path windows = home_ / ".local/share/tamris/Windows";
  // A name with no folder goes to the Windows folder under the fake home, not to the current
  // folder.
  EXPECT_EQ(SetString("Save", "Slot", "3", "game.ini"), 1u);
  EXPECT_EQ(Contents(windows / "game.ini"), "[Save]\r\nSlot=3\r\n");
  EXPECT_FALSE(fs::exists("game.ini"));
  EXPECT_EQ(GetInt("Save", "Slot", 0, "GAME.INI"), 3);

  // A name with a folder is found from the current folder.
  fs::create_directories("save");
  // A name with a folder part resolves from the current folder; backslash and slash both separate
  // folders.
  EXPECT_EQ(SetInt("Save", "Slot", 4, "save\\game.ini"), 1u);
  EXPECT_EQ(Contents("save/game.ini"), "[Save]\r\nSlot=4\r\n");
  EXPECT_EQ(GetInt("Save", "Slot", 0, "save/GAME.INI"), 4);
  // The bare name still means the Windows-folder file, a different file from save\game.ini.
  EXPECT_EQ(GetInt("Save", "Slot", 0, "game.ini"), 3);
  EXPECT_EQ(SetInt("Save", "Slot", 5, "missing\\game.ini"), 0u);
}

TEST_F(ProfileTest, IniGetsStoresAtMostSizeMinusOneAndCountsThem) {
  PutFile("p.ini", "[S]\nkey=value\n");
  const struct {
    const char *key;
    const char *fallback;
    int32_t size;
    uint32_t count;
    std::string text;
  } cases[] = {
      {"key", "", 100, 5, "value"},
      {"key", "", 6, 5, "value"},
      {"key", "", 5, 4, "valu"},
      {"key", "", 1, 0, ""},
      {"key", "", 0, 0, "x"},
      {"key", "", -1, 0, "x"},
      {"nokey", "dflt", 100, 4, "dflt"},
      {"nokey", "dflt", 3, 2, "df"},
      {"nokey", "dflt  ", 100, 4, "dflt"},
      {"nokey", nullptr, 100, 0, ""},
  };
  // Size 6 fits "value" and its NUL; 5 cuts it to "valu"; 1 leaves only the NUL; 0 and -1 write
  // nothing, so the buffer keeps its 'x'. Trailing blanks of the fallback are dropped, and a null
  // fallback reads as empty.
  for (const auto &c : cases) {
    EXPECT_EQ(GetString("S", c.key, c.fallback, c.size, ".\\p.ini"),
              (std::pair<uint32_t, std::string>{c.count, c.text}))
        << c.key << " size " << c.size;
  }
  // The buffer must hold what is stored.
  EXPECT_EQ(CallBuiltin(BI_ini_gets, {Str("S"), Str("key"), Str(""), 0x100, 100, Str(".\\p.ini")}), 0u);
}

TEST_F(ProfileTest, NoSectionOrKeyListsTheNames) {
  // top=0 lies before any section; [s] repeats S in another case, and B repeats b.
  PutFile("p.ini", "top=0\n[S]\nb=1\nA=2\nB=3\n[T]\n[s]\nc=4\n");
  struct Case {
    const char *section, *key;  // null: none
    int32_t size;
    uint32_t count;
    std::string bytes;
  } const cases[] = {
      {"s", nullptr, 100, 4, std::string("b\0A\0\0", 5)},
      {nullptr, "b", 100, 4, std::string("S\0T\0\0", 5)},
      {"S", nullptr, 5, 4, std::string("b\0A\0\0", 5)},
      {"S", nullptr, 4, 2, std::string("b\0\0\0", 4)},  // cut inside the last name, two zeros kept
      {"S", nullptr, 3, 1, std::string("b\0\0", 3)},
      {"S", nullptr, 1, 0, std::string(1, '\0')},
      {"Z", nullptr, 100, 0, std::string(1, '\0')},
  };
  // Each name is listed once, compared without case, each ended by a NUL with one more NUL closing
  // the list; the count leaves out that last NUL. "s" lists only the first S section, without the
  // later [s]; no section lists S and T; a missing section gives an empty list, and the default is
  // not used.
  for (const Case &c : cases) {
    const uint32_t buffer = Block(static_cast<uint32_t>(c.size));
    const uint32_t count =
        CallBuiltin(BI_ini_gets, {c.section ? Str(c.section) : 0, c.key ? Str(c.key) : 0, Str("dflt"), buffer,
                                  static_cast<uint32_t>(c.size), Str(".\\p.ini")});
    EXPECT_EQ(count, c.count) << c.size;
    EXPECT_EQ(Bytes(buffer, static_cast<uint32_t>(c.bytes.size())), c.bytes) << c.size;
  }
}

TEST_F(ProfileTest, MissingNamesReadTheDefault) {
  PutFile("p.ini", "[S]\nkey=1\n");
  // A null section reads the default, and a write with a null section fails, leaving the file
  // unchanged.
  EXPECT_EQ(CallBuiltin(BI_ini_geti, {0, Str("key"), 7, Str(".\\p.ini")}), 7u);
  EXPECT_EQ(CallBuiltin(BI_ini_seti, {0, Str("key"), 2, Str(".\\p.ini")}), 0u);
  EXPECT_EQ(Contents("p.ini"), "[S]\nkey=1\n");
  EXPECT_EQ(GetInt("S", "key", 7, nullptr), 7);  // no configuration file set
}

TEST_F(ProfileTest, NoValueRemovesTheKeyAndNoKeyTheSection) {
  PutFile("p.ini", "[S]\nkey=1\nother=2\n[T]\nt=3\n[U]\nu=4\n");
  // A null value removes the key; a null key removes the whole section, for ini_sets and ini_seti
  // alike.
  EXPECT_EQ(CallBuiltin(BI_ini_sets, {Str("S"), Str("key"), 0, Str(".\\p.ini")}), 1u);
  EXPECT_EQ(CallBuiltin(BI_ini_sets, {Str("T"), 0, Str("x"), Str(".\\p.ini")}), 1u);
  EXPECT_EQ(CallBuiltin(BI_ini_seti, {Str("U"), 0, 5, Str(".\\p.ini")}), 1u);
  EXPECT_EQ(Contents("p.ini"), "[S]\nother=2\n");
  EXPECT_EQ(CallBuiltin(BI_ini_sets, {Str("S"), Str("gone"), 0, Str(".\\p.ini")}), 1u) << "nothing to remove";
  EXPECT_EQ(CallBuiltin(BI_ini_sets, {Str("S"), Str("key"), 0x10, Str(".\\p.ini")}), 0u) << "unreadable value";
  EXPECT_EQ(Contents("p.ini"), "[S]\nother=2\n");
}

}  // namespace
