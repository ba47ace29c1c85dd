// CP932 text: the character cursor, conversion to and from UTF-8, case
// folding, ordering and cutting.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Pair {
  const char *cp932;
  const char *utf8;
};

// Both bytes of several of these characters are ASCII-looking (0x5C, 0x5E, 0x60, 0x7B).
constexpr Pair kPairs[] = {
    {"plain.txt", "plain.txt"},
    {"\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
    {"\x83\x5C\x83\x74\x83\x67\x95\x5C\x8E\xA6", "ソフト表示"},
    {"\x97\x5C\x92\xE8\x95\x5C", "予定表"},
    {"\x83\x5E\x83\x43\x83\x67\x83\x8B.bmp", "タイトル.bmp"},
    {"\xB1\xB2\xB3", "ｱｲｳ"},
    {"\x82\x60\x82\xA0\x81\x60", "Ａあ～"},
};

TEST(TextTest, ConvertsBothWays) {
  for (const Pair &p : kPairs) {
    SCOPED_TRACE(p.utf8);
    std::string out;
    ASSERT_TRUE(ConvertCp932ToUtf8(p.cp932, &out));
    EXPECT_EQ(out, p.utf8);
    ASSERT_TRUE(ConvertUtf8ToCp932(p.utf8, &out));
    EXPECT_EQ(out, p.cp932);
    EXPECT_EQ(Cp932ToUtf8(p.cp932), p.utf8);
  }
}

TEST(TextTest, LenientConversionReplacesBadBytes) {
  struct Case {
    const char *cp932;
    const char *utf8;
  } cases[] = {
      {"a\x80z", "a?z"},  // 0x80 is no character
      {"\xFD\xFE\xFF", "???"},
      {"\x93\xFA\xFD\x96\x7B", "日?本"},  // good characters around a bad byte survive
      {"abc\x82", "abc?"},                // a lead byte with nothing after it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp932);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
  }
}

TEST(TextTest, StrictConversionsFail) {
  std::string out;
  for (const char *cp932 : {"a\x80", "abc\x82", "\xFD", "\x81\x20"}) {
    SCOPED_TRACE(cp932);
    EXPECT_FALSE(ConvertCp932ToUtf8(cp932, &out));
  }
  // No CP932 counterpart, or not UTF-8 at all.
  for (const char *utf8 : {"café", "😀", "\xC3", "a\xFF"}) {
    SCOPED_TRACE(utf8);
    EXPECT_FALSE(ConvertUtf8ToCp932(utf8, &out));
  }
}

TEST(TextTest, FoldsOnlyAsciiLetters) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"Data\\File.TXT", "data\\file.txt"},
      {"\x83\x41", "\x83\x41"},                  // ア: trail byte 0x41 is not 'A'
      {"X\x83\x5AY", "x\x83\x5Ay"},              // セ between letters
      {"\x82\x60\x82\x81", "\x82\x60\x82\x81"},  // full-width Ａａ keep their case
      {"\xB1Z", "\xB1z"},                        // a half-width katakana is one byte
      {"Z\x83", "z\x83"},                        // a lead byte at the end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FoldCp932Case(c.in), c.out);
  }
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(TextTest, ComparesCaseInsensitivelyByCodeUnit) {
  struct Case {
    const char *a;
    const char *b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},
      {"File.Txt", "FILE.TXT", 0},
      {"a", "B", -1},
      {"Z", "a", 1},      // by bytes 'Z' < 'a'
      {"_", "A", -1},     // 'A' counts as 'a', above '_'
      {"ab", "abc", -1},  // a prefix is less
      {"", "a", -1},
      {"\xB1", "\x82\xA0", -1},      // 0xB1 < 0x82A0, though 0xB1 > 0x82
      {"\x83\x41", "\x83\x61", -1},  // trail bytes are not folded
      {"\x82\xA0", "\x82\xA1", -1},
      {"\x83\x41x", "\x83\x41X", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Sign(CompareCp932NoCase(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(CompareCp932NoCase(c.b, c.a)), -c.sign);
  }
}

// The widths of the characters a cursor steps over, as digits: "21" is a
// double-byte character and then a single byte.
std::string Widths(std::string_view text, Cp932Rule rule) {
  std::string widths;
  for (Cp932Cursor c(text, rule); !c.AtEnd(); c.Next()) widths += static_cast<char>('0' + c.Width());
  return widths;
}

TEST(TextTest, CursorPairsLeadBytesByItsRule) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    const char *pairAny, *loneLeadEnds, *validTrail;
  } const cases[] = {
      {""sv, "", "", ""},
      {"a\x82\xA0z"sv, "121", "121", "121"},
      {"\x83\x5C\\"sv, "21", "21", "21"},                          // ソ (second byte 0x5C), then a real `\`
      {"\x83\x40\x83\xFC"sv, "22", "22", "22"},                    // the lowest and highest trail bytes
      {"\x83\x3F\x83\xFD"sv, "22", "22", "1111"},                  // just outside them
      {"\x83\x7F"sv, "2", "2", "11"},                              // 0x7F is no trail byte
      {"\x81/"sv, "2", "2", "11"},                                  // a stray lead byte before a `/`
      {"\x83\0x"sv, "21", "21", "111"},                            // a NUL inside the text
      {"a\x83"sv, "11", "1", "11"},                                 // a lead byte at the end
      {"\x83"sv, "1", "", "1"},
      {"\x82\x82\x82"sv, "21", "2", "21"},                          // a lead byte as a trail byte, then a lone one
      {"\x80\x40\xA0\x40\xDF\x40\xFD\x40"sv, "11111111", "11111111", "11111111"},  // no lead bytes
      {"\x81\x40\x9F\x40\xE0\x40\xFC\x40"sv, "2222", "2222", "2222"},              // the ends of both ranges
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(Widths(c.text, Cp932Rule::kPairAny), c.pairAny);
    EXPECT_EQ(Widths(c.text, Cp932Rule::kLoneLeadEnds), c.loneLeadEnds);
    EXPECT_EQ(Widths(c.text, Cp932Rule::kValidTrail), c.validTrail);
  }
}

TEST(TextTest, CursorGivesCodesThatEqualNoSingleByte) {
  Cp932Cursor c("\x83\x5C/");
  EXPECT_EQ(c.Code(), 0x835Cu);
  EXPECT_EQ(c.Character(), "\x83\x5C");
  EXPECT_FALSE(IsPathSeparator(c.Code()));
  c.Next();
  EXPECT_EQ(c.Position(), 2u);
  EXPECT_TRUE(IsPathSeparator(c.Code()));
  c.Next();
  c.Next();  // stays at the end
  EXPECT_TRUE(c.AtEnd());
  EXPECT_EQ(c.Position(), 3u);
  EXPECT_EQ(c.Code(), 0u);
}

TEST(TextTest, PrefixEndsBetweenCharacters) {
  struct Case {
    const char *text;
    size_t limit;
    Cp932Rule rule;
    const char *prefix;
  } const cases[] = {
      {"ab", 5, Cp932Rule::kPairAny, "ab"},
      {"a\x82\xA0", 2, Cp932Rule::kPairAny, "a"},  // a character that does not fit whole is left out
      {"a\x82\xA0", 3, Cp932Rule::kPairAny, "a\x82\xA0"},
      {"a\x82", 2, Cp932Rule::kPairAny, "a\x82"},
      {"a\x82", 2, Cp932Rule::kLoneLeadEnds, "a"},
      {"ab", 0, Cp932Rule::kPairAny, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Cp932Prefix(c.text, c.limit, c.rule), c.prefix) << c.text << " " << c.limit;
}

}  // namespace

TEST(TextTest, FolderPartStopsAtTheLastRealSeparator) {
  struct Case {
    const char *path;
    size_t length;
  } const cases[] = {
      {"title.c", 0},
      {"scripts\\title.c", 8},
      {"a/b\\c.c", 4},
      {"dir\\", 4},
      {"\x83\x5C.c", 0},           // ソ: its second byte is 0x5C
      {"\x83\x5C\\main.c", 3},
      {"x\\\x83", 2},              // a lead byte at the end
  };
  for (const Case &c : cases) EXPECT_EQ(FolderPartLength(c.path), c.length) << c.path;
}
