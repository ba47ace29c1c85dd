// The string built-ins called as a script would call them: CP932 characters
// as units, conversions against the C library, and ranges outside script
// memory failing with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime_builtins.h"
#include "script_memory_test.h"
#include "vm/arena.h"
#include "vm/context.h"
#include "vm/dispatch.h"

namespace {

constexpr uint32_t kUnmapped = 0xFFFFFF00u;
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

class StringTest : public ScriptMemoryTest {
 protected:
  void SetUp() override { BindStringBuiltins(); }

  static uint32_t Call(BuiltinNumber number, const std::vector<uint32_t> &words) { return CallBuiltin(number, words); }

  static std::string Bytes(uint32_t address, uint32_t n) {
    return std::string(reinterpret_cast<const char *>(ArenaSpan(address, n)), n);
  }
};

TEST_F(StringTest, LengthsCountDoubleByteCharactersOnce) {
  struct Case {
    const char *text;
    uint32_t bytes, characters;
  };
  const Case cases[] = {
      {"", 0, 0},                  // empty
      {"abc", 3, 3},               // ASCII
      {"\x82\xA0\x82\xA2", 4, 2},  // あい
      {"\xB1\xB2", 2, 2},          // half-width katakana are single bytes
      {"a\x81", 2, 1},             // a lead byte before the terminator ends the string
  };
  for (const Case &c : cases) {
    uint32_t s = Str(c.text);
    EXPECT_EQ(Call(BI_strlen, {s}), c.bytes) << c.text;
    EXPECT_EQ(Call(BI_strclen, {s}), c.characters) << c.text;
  }
}

TEST_F(StringTest, ComparisonIsByCharacterCode) {
  struct Case {
    const char *a, *b;
    int32_t exact, ignoringCase;
  };
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "abd", -1, -1},
      {"abd", "abc", 1, 1},
      {"ab", "abc", -1, -1},
      {"ABC", "abc", -1, 0},
      {"[", "a", -1, 1},                   // both sides are upper-cased: 'A' < '['
      {"\x82\xA0", "\xB1", 1, 1},          // code 0x82A0 beats 0xB1, though its first byte is smaller
      {"\x82\x60", "\x82\x81", -1, 0},     // full-width Ａ, ａ
      {"\x83\x9F", "\x83\xBF", -1, 0},     // Greek Α, α
      {"\x84\x4F", "\x84\x80", -1, 0},     // Cyrillic О, о: past the gap at 0x847F
      {"\x83\x61", "\x83\x41", 1, 1},      // trail bytes that look like letters are not folded
      {"\x82\xA0\x81", "\x82\xA0", 0, 0},  // the lone lead byte is the end
  };
  for (const Case &c : cases) {
    uint32_t a = Str(c.a), b = Str(c.b);
    EXPECT_EQ(static_cast<int32_t>(Call(BI_strcmp, {a, b})), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(static_cast<int32_t>(Call(BI_strcmpi, {a, b})), c.ignoringCase) << c.a << " " << c.b;
  }
}

TEST_F(StringTest, CaseConversionMapsWholeCharactersInPlace) {
  struct Case {
    const char *upper, *lower;
  };
  const Case pairs[] = {
      {"ABC-XYZ 09@[", "abc-xyz 09@["},
      {"\x82\x60\x82\x79", "\x82\x81\x82\x9A"},                                  // Ａ Ｚ
      {"\x83\x9F\x83\xB6", "\x83\xBF\x83\xD6"},                                  // Α Ω
      {"\x84\x40\x84\x4E\x84\x4F\x84\x60", "\x84\x70\x84\x7E\x84\x80\x84\x91"},  // А Н О Я
  };
  for (const Case &c : pairs) {
    uint32_t s = Str(c.upper);
    EXPECT_EQ(Call(BI_strlwr, {s}), s);
    EXPECT_EQ(Text(s), c.lower);
    EXPECT_EQ(Call(BI_strupr, {s}), s);
    EXPECT_EQ(Text(s), c.upper);
  }
  // Katakana whose trail bytes are letters, half-width katakana, the hole at
  // 0x847F and a lone lead byte stay as they are either way.
  const std::string unchanged = "\x83\x61\x83\x41\xB1\x84\x7F\x81";
  uint32_t s = Str(unchanged);
  for (BuiltinNumber number : {BI_strupr, BI_strlwr}) {
    EXPECT_EQ(Call(number, {s}), s);
    EXPECT_EQ(Text(s), unchanged);
  }
}

TEST_F(StringTest, StrncpyCopiesWholeCharactersAndPads) {
  struct Case {
    const char *src;
    uint32_t n;
    std::string written;  // the n bytes that follow
  };
  const Case cases[] = {
      {"abc", 5, std::string("abc\0\0", 5)},
      {"abcdef", 3, "abc"},                                   // no terminator
      {"\x82\xA0\x82\xA2", 3, std::string("\x82\xA0\0", 3)},  // no room for the second trail byte
      {"\x82\xA0\x82\xA2", 4, "\x82\xA0\x82\xA2"},
      {"a\x81", 3, std::string("a\0\0", 3)},  // the lone lead byte is the end
      {"abc", 0, ""},
  };
  for (const Case &c : cases) {
    uint32_t dst = Filled(c.n + 1);
    EXPECT_EQ(Call(BI_strncpy, {dst, Str(c.src), c.n}), dst);
    EXPECT_EQ(Bytes(dst, c.n + 1), c.written + "x") << c.src << " " << c.n;
  }
}

TEST_F(StringTest, CopiesAndConcatenation) {
  const std::string head = "ab\x82\xA0", tail = "cd";
  uint32_t dst = Filled(16);
  EXPECT_EQ(Call(BI_strcpy, {dst, Str(head)}), dst);
  EXPECT_EQ(Text(dst), head);
  EXPECT_EQ(Call(BI_strcat, {dst, Str(tail)}), dst);
  EXPECT_EQ(Bytes(dst, 8), head + tail + std::string("\0x", 2));
  EXPECT_EQ(Call(BI_strcat, {dst, dst}), dst);  // appending itself reads it before writing
  EXPECT_EQ(Text(dst), head + tail + head + tail);

  // The copies come from the malloc heap, so free releases them.
  uint32_t copy = Call(BI_strdup, {Str("hello")});
  EXPECT_EQ(Text(copy), "hello");
  EXPECT_GE(ArenaBlockSize(copy), 6u);
  ArenaFree(copy);
  struct Case {
    const char *s;
    uint32_t n;
    const char *copy;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},
      {"abc", 0, ""},
      {"abc", kMinusOne, "abc"},
      {"\x82\xA0\x82\xA2", 3, "\x82\xA0\x82"},  // a count of bytes, not characters
  };
  for (const Case &c : cases) {
    copy = Call(BI_strndup, {Str(c.s), c.n});
    EXPECT_EQ(Text(copy), c.copy) << c.s << " " << c.n;
    EXPECT_NE(ArenaBlockSize(copy), 0u);
    ArenaFree(copy);
  }
}

TEST_F(StringTest, SearchesMatchOnCharacterBoundaries) {
  uint32_t s = Str("\x82\x61xa");  // Ｂ (trail byte 'a'), x, a
  EXPECT_EQ(Call(BI_strchr, {s, 'a'}), s + 3);
  EXPECT_EQ(Call(BI_strchr, {s, 0x8261}), s);
  EXPECT_EQ(Call(BI_strchr, {s, 0x61 << 8 | 'x'}), 0u);
  EXPECT_EQ(Call(BI_strchr, {s, 'z'}), 0u);
  EXPECT_EQ(Call(BI_strchr, {s, 0}), s + 4);  // the terminator, as in C
  EXPECT_EQ(Call(BI_strpbrk, {s, Str("ya")}), s + 3);
  EXPECT_EQ(Call(BI_strpbrk, {s, Str("\x82\x61")}), s);
  EXPECT_EQ(Call(BI_strpbrk, {s, Str("yz")}), 0u);
  EXPECT_EQ(Call(BI_strstr, {s, Str("a")}), s + 3);
  EXPECT_EQ(Call(BI_strstr, {s, Str("ax")}), 0u);  // would start on the trail byte
  EXPECT_EQ(Call(BI_strstr, {s, Str("\x82\x61x")}), s);
  EXPECT_EQ(Call(BI_strstr, {s, Str("")}), s);
  EXPECT_EQ(Call(BI_strstr, {Str("ab\x82"), Str("\x82")}), 0u) << "a lone lead byte at the end ends the string";

  struct Case {
    const char *s, *set;
    uint32_t span, complement;
  };
  const Case cases[] = {
      {"aab", "a", 2, 0},
      {"\x82\xA0\x82\xA0\x61", "\x82\xA0", 4, 0},
      {"xy\x82\x61\x61", "a", 0, 4},  // the trail byte is not an 'a'
      {"abc", "", 0, 3},
      {"\x82\x61", "a\x82", 0, 2},  // the set's lone lead byte ends the set
  };
  for (const Case &c : cases) {
    uint32_t text = Str(c.s), set = Str(c.set);
    EXPECT_EQ(Call(BI_strspn, {text, set}), c.span) << c.s;
    EXPECT_EQ(Call(BI_strcspn, {text, set}), c.complement) << c.s;
  }
}

class StringStrtokTest : public StringTest {
 protected:
  void TearDown() override {
    CurrentContext = nullptr;
    StringTest::TearDown();
  }

  // Runs the call as script thread number thread.
  static uint32_t Strtok(int thread, uint32_t s, uint32_t delims) {
    VmContext context{};
    context.threadNumber = thread;
    CurrentContext = &context;
    return Call(BI_strtok, {s, delims});
  }
};

TEST_F(StringStrtokTest, TokensEndAtDelimiterCharacters) {
  // Delimiters 'A' and 、 (0x8141); ァ (0x8341) has trail byte 'A' and stays whole.
  uint32_t s = Str("AAone\x81\x41two\x83\x41xAAthree");
  uint32_t delims = Str("A\x81\x41");
  EXPECT_EQ(Strtok(0, s, delims), s + 2);
  EXPECT_EQ(Text(s + 2), "one");
  EXPECT_EQ(Bytes(s + 5, 2), std::string(2, '\0'));  // the whole delimiter is zeroed
  EXPECT_EQ(Strtok(0, 0, delims), s + 7);
  EXPECT_EQ(Text(s + 7), "two\x83\x41x");
  EXPECT_EQ(Strtok(0, 0, delims), s + 15);
  EXPECT_EQ(Text(s + 15), "three");
  EXPECT_EQ(Strtok(0, 0, delims), 0u);
  EXPECT_EQ(Strtok(0, 0, delims), 0u);
  EXPECT_EQ(Strtok(0, Str("AA\x81\x41\x41"), delims), 0u);  // only delimiters
  EXPECT_EQ(Strtok(0, 0, delims), 0u);
}

TEST_F(StringStrtokTest, EachScriptThreadContinuesWhereItLeftOff) {
  uint32_t space = Str(" ");
  uint32_t a = Str("a1 a2"), b = Str("b1 b2");
  EXPECT_EQ(Strtok(0, a, space), a);
  EXPECT_EQ(Strtok(31, b, space), b);
  EXPECT_EQ(Strtok(0, 0, space), a + 3);
  EXPECT_EQ(Strtok(31, 0, space), b + 3);
  EXPECT_EQ(Strtok(0, 0, space), 0u);
  EXPECT_EQ(Strtok(31, 0, space), 0u);
}

// The word stored at endp: s plus the bytes consumed.
struct Conversion {
  uint32_t value;
  uint32_t consumed;
};

class StringConversionTest : public StringTest {
 protected:
  Conversion Convert(BuiltinNumber number, const char *text, std::initializer_list<uint32_t> more) {
    uint32_t s = Str(text), endp = Filled(4);
    std::vector<uint32_t> words = {s, endp};
    words.insert(words.end(), more);
    uint32_t value = Call(number, words);
    uint32_t end = 0;
    ArenaLoad(endp, &end);
    return {value, end - s};
  }
};

TEST_F(StringConversionTest, StrtolSaturatesAt32Bits) {
  struct Case {
    const char *text;
    int base;
  };
  const Case cases[] = {
      {"123", 10},        {"  -42xyz", 10},   {"0x1F", 0},         {"0x1F", 16},       {"077", 0},
      {"2147483647", 10}, {"2147483648", 10}, {"-2147483648", 10}, {"-2147483649", 0}, {"99999999999999999999", 10},
      {"FFFFFFFF", 16},   {"zz", 36},         {"zz", 10},          {"", 10},           {"+7", 10},
      {"\t\n 12", 0},     {"101", 2},         {"12", 1},           {"12", 37},         {"-", 10},
  };
  for (const Case &c : cases) {
    char *end = const_cast<char *>(c.text);
    long long reference = std::strtoll(c.text, &end, c.base);
    // What the C library leaves in end for an invalid base differs between
    // libraries (and sanitizers); ours consumes nothing.
    if (c.base == 1 || c.base > 36) end = const_cast<char *>(c.text);
    Conversion got = Convert(BI_strtol, c.text, {static_cast<uint32_t>(c.base)});
    EXPECT_EQ(static_cast<int32_t>(got.value), std::clamp<long long>(reference, INT32_MIN, INT32_MAX))
        << c.text << " base " << c.base;
    EXPECT_EQ(got.consumed, static_cast<uint32_t>(end - c.text)) << c.text << " base " << c.base;
  }
}

TEST_F(StringConversionTest, StrtoulNegatesIn32BitsAndSaturates) {
  struct Case {
    const char *text;
    int base;
    uint32_t value;
  };
  const Case cases[] = {
      {"4294967295", 10, 0xFFFFFFFF},
      {"4294967296", 10, 0xFFFFFFFF},
      {"-1", 10, 0xFFFFFFFF},
      {"-4294967295", 10, 1},
      {"-4294967296", 10, 0xFFFFFFFF},
      {"-99999999999999999999", 10, 0xFFFFFFFF},
      {" 0xffffffff", 0, 0xFFFFFFFF},
      {"-0x10", 16, 0xFFFFFFF0},
      {"12abc", 10, 12},
      {"x", 10, 0},
  };
  for (const Case &c : cases) {
    char *end = const_cast<char *>(c.text);
    std::strtoull(c.text, &end, c.base);
    Conversion got = Convert(BI_strtoul, c.text, {static_cast<uint32_t>(c.base)});
    EXPECT_EQ(got.value, c.value) << c.text;
    EXPECT_EQ(got.consumed, static_cast<uint32_t>(end - c.text)) << c.text;
  }
}

TEST_F(StringConversionTest, StrtofRoundsTheDoubleToSingle) {
  const char *cases[] = {"1.5", "  -2.25e3x", "0.1", "1e40", "1e-50", "abc", ""};
  for (const char *text : cases) {
    char *end;
    float reference = static_cast<float>(std::strtod(text, &end));
    Conversion got = Convert(BI_strtof, text, {});
    EXPECT_EQ(got.value, std::bit_cast<uint32_t>(reference)) << text;
    EXPECT_EQ(got.consumed, static_cast<uint32_t>(end - text)) << text;
  }
  // Just above the midpoint between 1 and the next float: the double is the
  // midpoint itself, which rounds to even, where a direct conversion to
  // single precision would round up.
  EXPECT_EQ(Convert(BI_strtof, "1.00000005960464477539062500000000001", {}).value, std::bit_cast<uint32_t>(1.0f));
}

TEST_F(StringConversionTest, StrtofReadsOnlyDecimalNumbers) {
  struct Case {
    const char *text;
    float value;
    uint32_t consumed;
  } const cases[] = {
      {"0x10", 0.0f, 1},  {"nan", 0.0f, 0},        {"-inf", 0.0f, 0}, {"infinity", 0.0f, 0},
      {"-.5e", -0.5f, 3}, {" +7.e+2x", 700.0f, 7}, {".", 0.0f, 0},    {"1e+", 1.0f, 1},
  };
  for (const Case &c : cases) {
    Conversion got = Convert(BI_strtof, c.text, {});
    EXPECT_EQ(got.value, std::bit_cast<uint32_t>(c.value)) << c.text;
    EXPECT_EQ(got.consumed, c.consumed) << c.text;
  }
}

TEST_F(StringConversionTest, EndPointerIsOptional) {
  EXPECT_EQ(Call(BI_strtol, {Str("-5"), 0, 10}), static_cast<uint32_t>(-5));
  EXPECT_EQ(Call(BI_strtoul, {Str("5"), kUnmapped, 10}), 5u);  // an endp outside memory is not written
  EXPECT_EQ(Call(BI_strtof, {Str("0.5"), 0}), std::bit_cast<uint32_t>(0.5f));
}

TEST_F(StringTest, SprintfWritesTheTextAndItsTerminator) {
  uint32_t buf = Filled(32);
  uint32_t format = Str("%d|%s|%c|%.2f|%%");
  uint32_t written = Call(
      BI_sprintf, {buf, format, static_cast<uint32_t>(-42), Str("\x82\xA0"), 0x82A2, std::bit_cast<uint32_t>(2.5f)});
  const std::string expected = "-42|\x82\xA0|\x82\xA2|2.50|%";
  EXPECT_EQ(written, expected.size());
  EXPECT_EQ(Bytes(buf, static_cast<uint32_t>(expected.size() + 2)), expected + std::string("\0x", 2));

  EXPECT_EQ(Call(BI_sprintf, {buf, Str("")}), 0u);
  EXPECT_EQ(Text(buf), "");
  EXPECT_EQ(Call(BI_sprintf, {0, Str("abc")}), 0u);
  EXPECT_EQ(Call(BI_sprintf, {kUnmapped, Str("abc")}), 0u);
  EXPECT_EQ(Call(BI_sprintf, {buf, 0}), 0u);
}

// Every pointer is checked: a string or destination outside script memory
// fails the call with 0 and leaves the other side alone.
TEST_F(StringTest, RangesOutsideScriptMemoryGiveZero) {
  const std::string original = "keep";
  uint32_t s = Str(original);
  struct Case {
    BuiltinNumber number;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {BI_strlen, {0}},
      {BI_strclen, {kUnmapped}},
      {BI_strcpy, {kUnmapped, s}},
      {BI_strcpy, {s, 0}},
      {BI_strncpy, {s, s, 0x80000000}},
      {BI_strncpy, {s, kUnmapped, 2}},
      {BI_strcat, {s, 0}},
      {BI_strcat, {0, s}},
      {BI_strcmp, {s, kUnmapped}},
      {BI_strcmpi, {0, s}},
      {BI_strlwr, {0}},
      {BI_strupr, {kUnmapped}},
      {BI_strchr, {0, 'k'}},
      {BI_strtok, {kUnmapped, s}},
      {BI_strtok, {s, 0}},
      {BI_strcspn, {s, 0}},
      {BI_strspn, {0, s}},
      {BI_strstr, {s, kUnmapped}},
      {BI_strpbrk, {0, s}},
      {BI_strdup, {0}},
      {BI_strndup, {kUnmapped, 2}},
      {BI_strtol, {0, s, 10}},
      {BI_strtoul, {kUnmapped, s, 10}},
      {BI_strtof, {0, s}},
  };
  for (const Case &c : cases) {
    uint32_t result = Call(c.number, c.words);
    EXPECT_EQ(result, 0u) << BuiltinTable[c.number].name;
    EXPECT_EQ(Text(s), original) << BuiltinTable[c.number].name;
  }
}

}  // namespace
