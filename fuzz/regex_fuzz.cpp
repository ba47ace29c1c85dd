// Arbitrary patterns through the regular-expression built-ins: the first four
// bytes are the compile options, the next four the search options, the rest
// the pattern. Each compiled pattern is searched forwards and backwards and
// matched at one offset of a fixed Shift_JIS subject; every match record must
// then read back sane through script memory, and a freed or forged handle
// must be refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "builtin_call.h"
#include "runtime/runtime_builtins.h"

namespace {

// 表示ソフトのテスト, half-width kana, ASCII with a backslash and a newline.
constexpr std::string_view kSubject =
    "\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67\x82\xCC\x83\x65\x83\x58\x83\x67"
    "\xB1\xB2\xB3 abc ABC 123 \\n\n\x97\x5C\x92\xE8\x95\x5C";
constexpr auto kLength = static_cast<uint32_t>(kSubject.size());
constexpr uint32_t kNoMatch = static_cast<uint32_t>(-1);

uint32_t Word(uint32_t address) {
  uint32_t value;
  if (!ArenaLoad(address, &value)) abort();
  return value;
}

uint32_t Subject() {
  static const uint32_t subject = [] {
    BindRegexBuiltins();
    return ScriptString(kSubject);
  }();
  return subject;
}

// The record after a call that gave result: five sane words and offsets that
// lie in the subject or are -1; a match fills register 0.
void CheckRecord(uint32_t record, int32_t result, uint32_t at, bool match) {
  const uint32_t allocated = Word(record), count = Word(record + 4);
  if (count > allocated || Word(record + 16) != 0) abort();
  for (uint32_t i = 0; i < count; i++) {
    const auto beg = static_cast<int32_t>(Word(Word(record + 8) + 4 * i));
    const auto end = static_cast<int32_t>(Word(Word(record + 12) + 4 * i));
    const bool unset = beg == -1 && end == -1;
    if (!unset && (beg < 0 || end < 0 || beg > int32_t{kLength} || end > int32_t{kLength})) abort();
  }
  if (result < 0) return;
  if (count == 0) abort();
  const auto end = static_cast<int32_t>(Word(Word(record + 12)));
  if (match ? end != static_cast<int32_t>(at) + result : end < result) abort();
}

uint32_t Search(uint32_t re, uint32_t start, uint32_t range, uint32_t record, uint32_t options) {
  return CallBuiltin(BI_reg_search, {re, Subject(), kLength, start, range, record, options});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  uint32_t compileOptions, searchOptions;
  std::memcpy(&compileOptions, data, 4);
  std::memcpy(&searchOptions, data + 4, 4);
  const std::string_view pattern(reinterpret_cast<const char *>(data + 8), size - 8);
  const uint32_t subject = Subject();

  const uint32_t text = ScriptString(pattern);
  const uint32_t re = CallBuiltin(BI_reg_new, {text, compileOptions});
  ArenaFree(text);
  if (re == 0) return 0;
  if (re >= 0x80000000u || Search(re + 0x10000, 0, kLength, 0, 0) != kNoMatch) abort();

  const uint32_t record = CallBuiltin(BI_match_new, {});
  if (record == 0) abort();
  auto result = static_cast<int32_t>(Search(re, 0, kLength, record, searchOptions));
  if (result > int32_t{kLength}) abort();
  CheckRecord(record, result, 0, false);
  result = static_cast<int32_t>(Search(re, kLength, 0, record, searchOptions));
  CheckRecord(record, result, 0, false);
  const uint32_t at = static_cast<uint32_t>(size) % (kLength + 1);
  result = static_cast<int32_t>(CallBuiltin(BI_reg_match, {re, subject, kLength, at, record, searchOptions}));
  CheckRecord(record, result, at, true);

  if (CallBuiltin(BI_match_clear, {record}) != 1 || CallBuiltin(BI_match_free, {record}) != 1) abort();
  if (CallBuiltin(BI_reg_free, {re}) != 1 || CallBuiltin(BI_reg_free, {re}) != 0) abort();
  if (Search(re, 0, kLength, 0, 0) != kNoMatch) abort();
  return 0;
}
