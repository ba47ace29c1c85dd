// CP932 text: conversion to and from UTF-8, case folding and ordering.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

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
