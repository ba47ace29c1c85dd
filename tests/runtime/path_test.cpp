// splitpath, makepath and hash32 called as a script would call them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script_memory_test.h"
#include "runtime/runtime_builtins.h"
#include "vm/arena.h"

namespace {

constexpr uint32_t kUnmapped = 0xFFFFFF00u;

class PathTest : public ScriptMemoryTest {
 protected:
  void SetUp() override { BindPathBuiltins(); }

  // A script string, 0 for null.
  uint32_t Str(const char *text) { return text == nullptr ? 0 : ScriptMemoryTest::Str(text); }
  // An output buffer, filled so that writes show.
  uint32_t Buffer(uint32_t size = 300) { return Filled(size); }
};

TEST_F(PathTest, SplitpathSeparatesOnCharacterBoundaries) {
  struct Case {
    const char *path, *drive, *dir, *fname, *ext;
  };
  const Case cases[] = {
      {"C:\\dir\\name.tar.gz", "C:", "\\dir\\", "name.tar", ".gz"},
      {"a/b.c/d", "", "a/b.c/", "d", ""},
      {"name.", "", "", "name", "."},
      {".profile", "", "", "", ".profile"},
      {"dir\\\x95\x5C.txt", "", "dir\\", "\x95\x5C", ".txt"},  // 表: its trail byte is not a separator
      {"1:x", "", "", "1:x", ""},                              // a drive is a letter
      {"z:", "z:", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case &c : cases) {
    uint32_t drive = Buffer(), dir = Buffer(), fname = Buffer(), ext = Buffer();
    EXPECT_EQ(CallBuiltin(BI_splitpath, {Str(c.path), drive, dir, fname, ext}), 1u) << c.path;
    EXPECT_EQ(Text(drive), c.drive) << c.path;
    EXPECT_EQ(Text(dir), c.dir) << c.path;
    EXPECT_EQ(Text(fname), c.fname) << c.path;
    EXPECT_EQ(Text(ext), c.ext) << c.path;
  }
}

TEST_F(PathTest, SplitpathSkipsNullOutputsAndCutsLongParts) {
  uint32_t fname = Buffer();
  EXPECT_EQ(CallBuiltin(BI_splitpath, {Str("C:\\a\\b.c"), 0, 0, fname, 0}), 1u);
  EXPECT_EQ(Text(fname), "b");

  // Parts longer than 255 bytes are cut at the last whole character.
  std::string kana;
  for (int i = 0; i < 150; i++) kana += "\x82\xA0";
  const std::string path = std::string(300, 'd') + "\\" + kana + "." + std::string(300, 'e');
  uint32_t dir = Buffer(), ext = Buffer();
  EXPECT_EQ(CallBuiltin(BI_splitpath, {Str(path.c_str()), 0, dir, fname, ext}), 1u);
  EXPECT_EQ(Text(dir), std::string(255, 'd'));
  EXPECT_EQ(Text(fname), kana.substr(0, 254));
  EXPECT_EQ(Text(ext), "." + std::string(254, 'e'));

  // A bad output fails the call; the others are still written.
  EXPECT_EQ(CallBuiltin(BI_splitpath, {Str("a\\b.c"), kUnmapped, dir, fname, ext}), 0u);
  EXPECT_EQ(Text(dir) + Text(fname) + Text(ext), "a\\b.c");
  EXPECT_EQ(CallBuiltin(BI_splitpath, {kUnmapped, 0, dir, 0, 0}), 0u);
  EXPECT_EQ(Text(dir), "a\\");
}

TEST_F(PathTest, MakepathJoinsWithSeparatorsWhereMissing) {
  struct Case {
    const char *drive, *dir, *fname, *ext, *path;
  };
  const Case cases[] = {
      {"C", "\\dir", "name", "txt", "C:\\dir\\name.txt"},
      {"C:", "\\dir\\", "name", ".txt", "C:\\dir\\name.txt"},
      {"", "a/", "b", "", "a/b"},
      {nullptr, "\x95\x5C", "x", nullptr, "\x95\x5C\\x"},  // 表 does not end in a separator
      {nullptr, nullptr, nullptr, "gz", ".gz"},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case &c : cases) {
    uint32_t path = Buffer();
    EXPECT_EQ(CallBuiltin(BI_makepath, {path, Str(c.drive), Str(c.dir), Str(c.fname), Str(c.ext)}), 1u) << c.path;
    EXPECT_EQ(Text(path), c.path);
  }
  uint32_t path = Buffer(8);
  EXPECT_EQ(CallBuiltin(BI_makepath, {kUnmapped, 0, 0, Str("a"), 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_makepath, {path, 0, kUnmapped, Str("a"), 0}), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ArenaSpan(path, 8)), 8), std::string(8, 'x'));
}

// Expected values are zlib's adler32 with both sums moved to start at 0.
TEST_F(PathTest, Hash32IsAdlerSumsStartingAtZero) {
  struct Case {
    std::string text;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0x00610061},
      {"abc", 0x024A0126},
      {"123456789", 0x091501DD},
      {"\x82\x60\x82\x81", 0x04AD01E5},         // bytes count as unsigned
      {std::string(6000, '\xFF'), 0x8D2759E9},  // past one block of 5552
  };
  for (const Case &c : cases) EXPECT_EQ(CallBuiltin(BI_hash32, {Str(c.text.c_str())}), c.hash) << c.text.size();
  EXPECT_EQ(CallBuiltin(BI_hash32, {0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_hash32, {kUnmapped}), 0u);
}

}  // namespace
