// Wildcard matching and 8.3 short names, as Windows applies them to names.
#include "files/find_names.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

TEST(FindNamesTest, WildcardsMatchAsWindowsMatchesThem) {
  const struct {
    const char *pattern;
    const char *name;
    bool matches;
  } cases[] = {
      {"*", "anything.at.all", true},
      {"*", "..", true},
      {"*.*", "README", true},  // also names without a dot
      {"*.*", "a.b.c", true},
      {"*.dat", "save1.dat", true},
      {"*.DAT", "Save1.dat", true},
      {"*.dat", "save1.dat.bak", false},
      {"*.dat", "save1.data", false},
      {"*.", "README", true},  // only names without a dot
      {"*.", "a.txt", false},
      {"save?.dat", "save1.dat", true},
      {"save?.dat", "save.dat", true},  // '?' may match nothing before a dot
      {"save?.dat", "save12.dat", false},
      {"a??", "a", true},
      {"a??", "abc", true},
      {"a??", "abcd", false},
      {"?", "ab", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"*.t?t", "x.y.txt", true},
      {"readme.", "readme", true},
      {"data", "data.txt", false},
  };
  for (const auto &c : cases) EXPECT_EQ(MatchesWildcards(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(FindNamesTest, DoubleByteCharactersAreSingleUnitsWithoutCase) {
  std::string name = Cp932("データ.dat");
  EXPECT_TRUE(MatchesWildcards(Cp932("デ?タ.*"), name));
  EXPECT_TRUE(MatchesWildcards(Cp932("???.dat"), name));
  EXPECT_FALSE(MatchesWildcards(Cp932("??.dat"), name));
  // The second bytes 0x41 and 0x61 are different characters, not one letter in two cases.
  EXPECT_FALSE(MatchesWildcards("\x83\x41", "\x83\x61"));
  EXPECT_TRUE(MatchesWildcards("\x83\x41*", "\x83\x41z"));
  EXPECT_TRUE(HasWildcards("save\\*.dat"));
  EXPECT_FALSE(HasWildcards("save\\a.dat"));
}

TEST(FindNamesTest, ShortNamesKeepValidNamesAndNumberGeneratedOnes) {
  // One folder, in listing order; numbers count up past the names already taken.
  const std::pair<std::string, std::string> folder[] = {
      {".", ""},
      {"..", ""},
      {"readme.txt", "README.TXT"},
      {"Long File Name.html", "LONGFI~2.HTM"},
      {"longfile.htm", "LONGFILE.HTM"},
      {"LONGFI~1.HTM", "LONGFI~1.HTM"},  // a real name, taken before any is generated
      {"long file name 2.html", "LONGFI~3.HTM"},
      {".bashrc", "BASHRC~1"},
      {"a.b.c", "AB~1.C"},
      {"x+y.z", "X_Y~1.Z"},
      {Cp932("データ.dat"), Cp932("データ.DAT")},
      {"ninechars.txt", "NINECH~1.TXT"},
      {"ext.long", "EXT~1.LON"},
  };
  std::vector<std::string> names, expected;
  for (const auto &[name, shortName] : folder) {
    names.push_back(name);
    expected.push_back(shortName);
  }
  EXPECT_EQ(ShortNames(names), expected);
}

}  // namespace
