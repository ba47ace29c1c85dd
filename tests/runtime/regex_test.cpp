// The regular-expression built-ins, called as a script calls them: patterns,
// subjects and match records in script memory, positions read back through
// the record's words and the arrays they point at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "builtin_call.h"
#include "runtime/runtime_builtins.h"

namespace {

using Span = std::pair<int32_t, int32_t>;  // begin, end

// The library's numbers, as a script writes them (its header cannot share a
// unit with gtest, which brings in the C library's own struct re_registers).
constexpr uint32_t kNoMatch = static_cast<uint32_t>(-1);
constexpr uint32_t kRetryLimitInMatchOver = static_cast<uint32_t>(-17);
constexpr uint32_t kRetryLimitInSearchOver = static_cast<uint32_t>(-18);
constexpr uint32_t kIgnoreCase = 1u << 0;
constexpr uint32_t kDontCaptureGroup = 1u << 7;
constexpr uint32_t kCaptureGroup = 1u << 8;
constexpr uint32_t kNotBol = 1u << 9;
constexpr uint32_t kPosixRegion = 1u << 11;
constexpr uint32_t kUnmapped = 0xFFFFFF00u;

// Shift_JIS characters; 表 and ソ end in 0x5C, the code of '\'.
const std::string kHyou = "\x95\x5C";  // 表
const std::string kSo = "\x83\x5C";    // ソ
const std::string kNo = "\x83\x6D";    // ノ
const std::string kJi = "\x8E\xA6";    // 示
const std::string kFu = "\x83\x74";    // フ
const std::string kTo = "\x83\x67";    // ト

uint32_t Word(uint32_t address) {
  uint32_t value = 0xDEADBEEF;
  ArenaLoad(address, &value);
  return value;
}

class RegexTest : public testing::Test {
 protected:
  void SetUp() override { BindRegexBuiltins(); }
  void TearDown() override {
    EndRegularExpressions();
    for (uint32_t block : blocks_) ArenaFree(block);
  }

  uint32_t Script(std::string_view text) { return blocks_.emplace_back(ScriptString(text)); }

  uint32_t Compile(std::string_view pattern, uint32_t options = 0) {
    return CallBuiltin(BI_reg_new, {Script(pattern), options});
  }

  // reg_search on a copy of text in script memory.
  uint32_t Search(uint32_t re, std::string_view text, uint32_t start, uint32_t range, uint32_t record = 0,
                  uint32_t options = 0) {
    return CallBuiltin(BI_reg_search,
                       {re, Script(text), static_cast<uint32_t>(text.size()), start, range, record, options});
  }

  uint32_t Match(uint32_t re, std::string_view text, uint32_t at, uint32_t record = 0) {
    return CallBuiltin(BI_reg_match, {re, Script(text), static_cast<uint32_t>(text.size()), at, record, 0});
  }

  // The registers as a script reads them: num_regs, then beg[i] and end[i]
  // (at most 64, so a garbage count cannot run away).
  static std::vector<Span> Registers(uint32_t record) {
    std::vector<Span> registers;
    for (uint32_t i = 0; i < std::min(Word(record + 4), 64u); i++) {
      registers.emplace_back(Word(Word(record + 8) + 4 * i), Word(Word(record + 12) + 4 * i));
    }
    return registers;
  }

  std::vector<uint32_t> blocks_;
};

TEST_F(RegexTest, ShiftJisCharactersEndingInBackslashAreOneUnit) {
  const std::string subject = kHyou + kJi + kSo + kFu + kTo;  // 表示ソフト
  uint32_t record = CallBuiltin(BI_match_new, {});
  ASSERT_NE(record, 0u);

  // Read as bytes, the trail 0x5C would escape the next lead byte or dangle.
  uint32_t re = Compile("(" + kHyou + ")" + kJi + "(" + kSo + ")?(x)?(.)" + kTo);
  ASSERT_NE(re, 0u);
  EXPECT_EQ(Search(re, subject, 0, static_cast<uint32_t>(subject.size()), record), 0u);
  EXPECT_EQ(Registers(record), (std::vector<Span>{{0, 10}, {0, 2}, {4, 6}, {-1, -1}, {6, 8}}));

  uint32_t so = Compile(kSo + "+" + kFu);  // the quantifier applies to the whole character
  EXPECT_EQ(Search(so, kSo + kSo + kFu, 0, 6, record), 0u);
  EXPECT_EQ(Registers(record), (std::vector<Span>{{0, 6}}));
  EXPECT_EQ(Search(so, kNo + kSo + kFu, 0, 6), 2u);

  // A trail byte is no backslash, and a match never starts inside a character.
  uint32_t backslash = Compile("\\\\");
  EXPECT_EQ(Search(backslash, subject, 0, static_cast<uint32_t>(subject.size())), kNoMatch);
  EXPECT_EQ(Search(backslash, kSo + "\\", 0, 3), 2u);
  EXPECT_EQ(Search(Compile("t"), kFu, 0, 2), kNoMatch);  // フ's trail byte is 't'
  uint32_t hyou = Compile(kHyou);                        // the pattern ends in 0x5C
  ASSERT_NE(hyou, 0u);
  EXPECT_EQ(Search(hyou, kJi + kHyou, 0, 4), 2u);
}

TEST_F(RegexTest, RecordHasTheLibraryLayoutInScriptMemory) {
  uint32_t record = CallBuiltin(BI_match_new, {});
  ASSERT_NE(record, 0u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(Word(record + 4 * i), 0u) << i;

  uint32_t one = Compile("b(c)");
  ASSERT_EQ(Search(one, "abcd", 0, 4, record), 1u);
  EXPECT_GE(Word(record), 2u);  // allocated
  EXPECT_EQ(Word(record + 4), 2u);
  EXPECT_EQ(Word(record + 16), 0u);
  EXPECT_EQ(Registers(record), (std::vector<Span>{{1, 3}, {2, 3}}));

  // More registers than the arrays hold: new arrays, the old ones freed.
  const uint32_t oldBeg = Word(record + 8), oldEnd = Word(record + 12);
  uint32_t many = Compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
  ASSERT_EQ(Search(many, "xabcdefghijkl", 0, 13, record), 1u);
  EXPECT_GE(Word(record), 13u);
  EXPECT_NE(Word(record + 8), oldBeg);
  EXPECT_EQ(ArenaBlockSize(oldBeg), 0u);
  EXPECT_EQ(ArenaBlockSize(oldEnd), 0u);
  std::vector<Span> registers = Registers(record);
  ASSERT_EQ(registers.size(), 13u);
  EXPECT_EQ(registers[0], Span(1, 13));
  EXPECT_EQ(registers[12], Span(12, 13));

  // What the script writes over the words is replaced on the next search.
  ArenaStore(record + 8, uint32_t{0x12345});
  ArenaStore(record + 4, uint32_t{99});
  ASSERT_EQ(Match(one, "xbc", 1, record), 2u);
  EXPECT_EQ(Registers(record), (std::vector<Span>{{1, 3}, {2, 3}}));

  EXPECT_EQ(CallBuiltin(BI_match_clear, {record}), 1u);
  EXPECT_EQ(Registers(record), (std::vector<Span>{{-1, -1}, {-1, -1}}));
  EXPECT_EQ(CallBuiltin(BI_match_clear, {0}), 0u);

  const uint32_t beg = Word(record + 8);
  EXPECT_EQ(CallBuiltin(BI_match_free, {record}), 1u);
  EXPECT_EQ(ArenaBlockSize(record), 0u);
  EXPECT_EQ(ArenaBlockSize(beg), 0u);
  EXPECT_EQ(CallBuiltin(BI_match_free, {record}), 0u);
  EXPECT_EQ(CallBuiltin(BI_match_clear, {record}), 0u);
  EXPECT_EQ(CallBuiltin(BI_match_free, {0}), 1u);
}

TEST_F(RegexTest, SearchRanges) {
  uint32_t abc = Compile("abc");
  uint32_t anything = Compile("");
  struct Case {
    const char *what;
    uint32_t re, start, range, result;
  } cases[] = {
      {"forwards", abc, 0, 6, 0},
      {"from the middle", abc, 1, 6, 3},
      {"range ends the starts", abc, 1, 2, kNoMatch},
      {"start past the end", abc, 7, 7, kNoMatch},
      {"start past the end, empty pattern", anything, 7, 100, 6},
      {"negative start counts as past the end", anything, 0xFFFFFFFF, 0xFFFFFFFF, 6},
      {"backwards", abc, 6, 0, 3},
      {"backwards from inside the last", abc, 5, 0, 3},
      {"backwards from before it", abc, 2, 0, 0},
      {"backwards from past the end", abc, 0xFFFFFFFF, 4, kNoMatch},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Search(c.re, "abcabc", c.start, c.range), c.result);
  }
}

TEST_F(RegexTest, MatchOnlyAtTheGivenOffset) {
  uint32_t bc = Compile("bc+");
  EXPECT_EQ(Match(bc, "abccd", 0), kNoMatch);  // matches later, not here
  EXPECT_EQ(Match(bc, "abccd", 1), 3u);
  EXPECT_EQ(Match(bc, "abccd", 100), kNoMatch);
  EXPECT_EQ(Match(Compile("$"), "abccd", 0xFFFFFFFF), 0u);  // at the end
}

TEST_F(RegexTest, OptionsPassThrough) {
  EXPECT_EQ(Search(Compile("abc"), "xABC", 0, 4), kNoMatch);
  EXPECT_EQ(Search(Compile("abc", kIgnoreCase), "xABC", 0, 4), 1u);
  EXPECT_EQ(Search(Compile("^a"), "abc", 0, 3, 0, kNotBol), kNoMatch);
  EXPECT_EQ(Compile("a", kCaptureGroup | kDontCaptureGroup), 0u);

  // The record is always the region layout, whatever a script asks for.
  uint32_t record = CallBuiltin(BI_match_new, {});
  uint32_t groups = Compile("(a)(b)(c)(d)(e)(f)", kPosixRegion);
  ASSERT_EQ(Search(groups, "abcdef", 0, 6, record, kPosixRegion), 0u);
  EXPECT_EQ(Registers(record).size(), 7u);
  EXPECT_EQ(Registers(record)[6], Span(5, 6));
}

// Ruby syntax, not the Oniguruma syntax that later releases made the default.
TEST_F(RegexTest, PatternsUseRubySyntax) {
  EXPECT_EQ(Search(Compile("a\\N"), "ab", 0, 2), kNoMatch);  // \N is a plain N
  EXPECT_EQ(Search(Compile("a\\N"), "aN", 0, 2), 0u);
  EXPECT_EQ(Compile("(*FAIL)|b"), 0u);                       // no callouts
  EXPECT_EQ(Search(Compile("(?m:a.b)"), "a\nb", 0, 3), 0u);  // m lets . take a newline
}

TEST_F(RegexTest, PathologicalPatternsStopAtTheRetryLimits) {
  const std::string as(300, 'a');
  const auto length = static_cast<uint32_t>(as.size());
  EXPECT_EQ(Search(Compile("(a|a)*(?!a)."), as, 0, length), kRetryLimitInMatchOver);
  EXPECT_EQ(Search(Compile("(a|a){0,20}(?!a)."), as, 0, length), kRetryLimitInSearchOver);
}

TEST_F(RegexTest, BadPatternsAndArgumentsAreRefused) {
  EXPECT_EQ(Compile("("), 0u);
  EXPECT_EQ(Compile("a{100001}"), 0u);
  EXPECT_EQ(CallBuiltin(BI_reg_new, {0, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_reg_new, {kUnmapped, 0}), 0u);

  uint32_t re = Compile("a");
  uint32_t subject = Script("banana");
  uint32_t record = CallBuiltin(BI_match_new, {});
  EXPECT_EQ(CallBuiltin(BI_reg_search, {re, subject, 6, 0, 6, record, 0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_reg_search, {re, kUnmapped, 6, 0, 6, record, 0}), kNoMatch);
  EXPECT_EQ(CallBuiltin(BI_reg_search, {re, subject, 0xFFFFFFFF, 0, 6, record, 0}), kNoMatch);
  EXPECT_EQ(CallBuiltin(BI_reg_search, {re, subject, 6, 0, 6, subject, 0}), kNoMatch);  // no record
  EXPECT_EQ(CallBuiltin(BI_reg_match, {re, kUnmapped, 6, 1, record, 0}), kNoMatch);
  EXPECT_EQ(CallBuiltin(BI_reg_match, {re, subject, 6, 1, subject, 0}), kNoMatch);
  EXPECT_EQ(CallBuiltin(BI_reg_search, {0, subject, 6, 0, 6, 0, 0}), kNoMatch);
  EXPECT_EQ(CallBuiltin(BI_reg_match, {re + 1, subject, 6, 1, 0, 0}), kNoMatch);
}

TEST_F(RegexTest, HandlesAreTokensAndFreedOnesAreRefused) {
  uint32_t subject = Script("xa");
  auto search = [&](uint32_t handle) { return CallBuiltin(BI_reg_search, {handle, subject, 2, 0, 2, 0, 0}); };
  auto match = [&](uint32_t handle) { return CallBuiltin(BI_reg_match, {handle, subject, 2, 1, 0, 0}); };

  const uint32_t first = Compile("a"), second = Compile("a");
  for (uint32_t handle : {first, second}) {
    EXPECT_NE(handle, 0u);
    EXPECT_LT(handle, 0x80000000u);
    EXPECT_EQ(ArenaBlockSize(handle), 0u);  // no script-memory block either
  }
  EXPECT_NE(first, second);

  EXPECT_EQ(CallBuiltin(BI_reg_free, {first}), 1u);
  EXPECT_EQ(CallBuiltin(BI_reg_free, {first}), 0u);
  EXPECT_EQ(search(first), kNoMatch);
  EXPECT_EQ(match(first), kNoMatch);
  const uint32_t reused = Compile("a");  // may take the freed slot
  EXPECT_NE(reused, first);
  EXPECT_EQ(search(first), kNoMatch);
  EXPECT_EQ(search(reused), 1u);
  EXPECT_EQ(match(second), 1u);
  EXPECT_EQ(CallBuiltin(BI_reg_free, {0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_reg_free, {0x7FFFFFFF}), 0u);
}

TEST_F(RegexTest, EndingFreesEverythingAndLaterCallsStartAgain) {
  uint32_t re = Compile("a");
  uint32_t record = CallBuiltin(BI_match_new, {});
  ASSERT_EQ(Search(re, "xa", 0, 2, record), 1u);
  const uint32_t beg = Word(record + 8);

  EndRegularExpressions();
  EXPECT_EQ(ArenaBlockSize(record), 0u);
  EXPECT_EQ(ArenaBlockSize(beg), 0u);
  EXPECT_EQ(Search(re, "xa", 0, 2), kNoMatch);
  EXPECT_EQ(CallBuiltin(BI_match_free, {record}), 0u);

  uint32_t again = Compile(kSo + "a");
  ASSERT_NE(again, 0u);
  EXPECT_EQ(Search(again, "x" + kSo + "a", 0, 4), 1u);
}

}  // namespace
