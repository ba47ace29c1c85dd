// The regular-expression built-ins: Oniguruma on Shift_JIS text.
//
// Scripts hold 32-bit words, so neither the compiled pattern nor the match
// record is a host pointer:
// - A regex handle is slot + 1 in the low 16 bits and the slot's generation in
//   bits 16-30. Freeing a pattern bumps the generation, so a stale handle is
//   refused even once its slot is reused (until 32768 reuses wrap it).
// - A match record is 20 bytes of script memory laid out as the library's
//   region was on the 32-bit host: allocated, num_regs, beg, end,
//   history_root (always 0), with beg and end pointing at int arrays that are
//   script memory too. The host OnigRegion lives beside it, and every search
//   or match that is given the record copies the region into it.
//
// reg_search and reg_match answer ONIG_MISMATCH (-1), as if nothing matched,
// for an unknown handle or record and for a subject that is not readable
// script memory; ONIGERR_MEMORY when the record could not be updated.
// reg_free and match_free of 0 do nothing and give 1, as the library's free
// functions do with null; of any other unknown value they give 0.
//
// Every built-in runs under BuiltinLock, which also guards these tables.
#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kSlotBits = 16;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = 0x7FFF;  // keeps handles positive

// A catastrophic pattern fails with the library's limit errors instead of
// holding the script thread for minutes: on current hardware a fraction of a
// second at one start position and a second or two for a whole search.
constexpr unsigned long kRetryLimitInMatch = 10'000'000;
constexpr unsigned long kRetryLimitInSearch = 50'000'000;

constexpr auto kRefused = static_cast<uint32_t>(ONIG_MISMATCH);

struct Pattern {
  regex_t *regex = nullptr;
  uint32_t generation = 0;
};

// The script's view of a match record: allocated, num_regs, beg, end, 0.
using RecordWords = std::array<uint32_t, 5>;

// A match record: the library's region and the script-memory copies of its
// arrays, which hold capacity entries each.
struct MatchRecord {
  OnigRegion *region = nullptr;
  uint32_t beg = 0;
  uint32_t end = 0;
  uint32_t capacity = 0;
};

bool g_libraryStarted = false;
std::vector<Pattern> g_patterns;                      // slot = handle's low bits - 1
std::unordered_map<uint32_t, MatchRecord> g_records;  // by the record's script address

bool StartLibrary() {
  if (g_libraryStarted) return true;
  OnigEncoding encodings[] = {ONIG_ENCODING_SJIS};
  if (onig_initialize(encodings, 1) != ONIG_NORMAL) return false;
  onig_set_retry_limit_in_match(kRetryLimitInMatch);
  onig_set_retry_limit_in_search(kRetryLimitInSearch);
  g_libraryStarted = true;
  return true;
}

// The record is always an OnigRegion: with the POSIX region option, at compile
// time or search time, the library would write a different layout into it.
OnigOptionType PassedOptions(uint32_t options) { return options & ~ONIG_OPTION_POSIX_REGION; }

regex_t *FindRegex(uint32_t handle) {
  uint32_t slot = handle & kSlotMask;
  if (slot == 0 || slot > g_patterns.size()) return nullptr;
  const Pattern &pattern = g_patterns[slot - 1];
  return pattern.generation == handle >> kSlotBits ? pattern.regex : nullptr;
}

// The handle for a newly compiled pattern, or 0 when every slot is taken.
uint32_t Register(regex_t *regex) {
  auto free = std::find_if(g_patterns.begin(), g_patterns.end(), [](const Pattern &p) { return !p.regex; });
  if (free == g_patterns.end()) {
    if (g_patterns.size() == kSlotMask) return 0;
    g_patterns.emplace_back();
    free = g_patterns.end() - 1;
  }
  free->regex = regex;
  return free->generation << kSlotBits | static_cast<uint32_t>(free - g_patterns.begin() + 1);
}

void Release(Pattern *pattern) {
  onig_free(pattern->regex);
  pattern->regex = nullptr;
  pattern->generation = (pattern->generation + 1) & kGenerationMask;
}

MatchRecord *FindRecord(uint32_t address) {
  auto found = g_records.find(address);
  return found == g_records.end() ? nullptr : &found->second;
}

// Replaces the record's script arrays with ones of capacity entries.
bool GrowArrays(MatchRecord *record, uint32_t capacity) {
  uint64_t bytes = uint64_t{4} * capacity;
  if (bytes > UINT32_MAX) return false;
  uint32_t beg = ArenaAlloc(static_cast<uint32_t>(bytes), false, ArenaOwner::Host);
  uint32_t end = ArenaAlloc(static_cast<uint32_t>(bytes), false, ArenaOwner::Host);
  if (beg == 0 || end == 0) {
    ArenaFree(beg);
    ArenaFree(end);
    return false;
  }
  ArenaFree(record->beg);
  ArenaFree(record->end);
  *record = {record->region, beg, end, capacity};
  return true;
}

bool CopyOffsets(uint32_t address, const int *offsets, uint32_t count) {
  uint8_t *target = ArenaSpan(address, 4 * count);
  if (target == nullptr) return false;
  if (count > 0) std::memcpy(target, offsets, 4 * count);
  return true;
}

// Copies the region into the script's record, rewriting all five words so
// whatever the script wrote there is replaced.
bool Publish(uint32_t address, MatchRecord *record) {
  const OnigRegion &region = *record->region;
  const auto allocated = static_cast<uint32_t>(region.allocated);
  const auto count = static_cast<uint32_t>(region.num_regs);
  if (allocated > record->capacity && !GrowArrays(record, allocated)) return false;
  if (!CopyOffsets(record->beg, region.beg, count) || !CopyOffsets(record->end, region.end, count)) return false;
  const RecordWords words = {record->capacity, count, record->beg, record->end, 0};
  return ArenaStore(address, words);
}

void Discard(uint32_t address, MatchRecord *record) {
  onig_region_free(record->region, 1);
  ArenaFree(record->beg);
  ArenaFree(record->end);
  ArenaFree(address);
}

// What reg_search and reg_match share: the pattern, the subject and the record.
struct Target {
  regex_t *regex = nullptr;
  const UChar *subject = nullptr;
  uint32_t length = 0;
  uint32_t recordAddress = 0;
  MatchRecord *record = nullptr;

  const UChar *At(uint32_t offset) const { return subject + std::min(offset, length); }
  OnigRegion *Region() const { return record ? record->region : nullptr; }
};

bool Resolve(BuiltinArgs args, int recordArg, Target *target) {
  target->regex = FindRegex(args.word(0));
  target->length = args.word(2);
  target->subject = ArenaSpan(args.word(1), target->length);
  target->recordAddress = args.word(recordArg);
  target->record = FindRecord(target->recordAddress);
  return target->regex && target->subject && (target->recordAddress == 0 || target->record);
}

uint32_t Finish(const Target &target, int result) {
  if (target.record && !Publish(target.recordAddress, target.record)) return static_cast<uint32_t>(ONIGERR_MEMORY);
  return static_cast<uint32_t>(result);
}

uint32_t RegNew(BuiltinArgs args) {
  std::string_view view;
  if (!ArenaString(args.word(0), &view) || !StartLibrary()) return 0;
  // Compiled from a host copy: other script threads may write the buffer meanwhile.
  const std::string pattern(view);
  const auto *bytes = reinterpret_cast<const UChar *>(pattern.data());
  regex_t *regex;
  OnigErrorInfo error;
  if (onig_new(&regex, bytes, bytes + pattern.size(), PassedOptions(args.word(1)), ONIG_ENCODING_SJIS, ONIG_SYNTAX_RUBY,
               &error) != ONIG_NORMAL) {
    return 0;
  }
  uint32_t handle = Register(regex);
  if (handle == 0) onig_free(regex);
  return handle;
}

uint32_t RegFree(BuiltinArgs args) {
  uint32_t handle = args.word(0);
  if (handle == 0) return 1;
  if (!FindRegex(handle)) return 0;
  Release(&g_patterns[(handle & kSlotMask) - 1]);
  return 1;
}

uint32_t RegSearch(BuiltinArgs args) {
  Target target;
  if (!Resolve(args, 5, &target)) return kRefused;
  int result = onig_search(target.regex, target.subject, target.At(target.length), target.At(args.word(3)),
                           target.At(args.word(4)), target.Region(), PassedOptions(args.word(6)));
  return Finish(target, result);
}

uint32_t RegMatch(BuiltinArgs args) {
  Target target;
  if (!Resolve(args, 4, &target)) return kRefused;
  int result = onig_match(target.regex, target.subject, target.At(target.length), target.At(args.word(3)),
                          target.Region(), PassedOptions(args.word(5)));
  return Finish(target, result);
}

uint32_t MatchNew(BuiltinArgs) {
  OnigRegion *region = onig_region_new();
  uint32_t address = region ? ArenaAlloc(sizeof(RecordWords), true, ArenaOwner::Host) : 0;
  if (address == 0) {
    if (region) onig_region_free(region, 1);
    return 0;
  }
  g_records[address] = MatchRecord{region};
  return address;
}

uint32_t MatchFree(BuiltinArgs args) {
  uint32_t address = args.word(0);
  if (address == 0) return 1;
  MatchRecord *record = FindRecord(address);
  if (!record) return 0;
  Discard(address, record);
  g_records.erase(address);
  return 1;
}

uint32_t MatchClear(BuiltinArgs args) {
  uint32_t address = args.word(0);
  MatchRecord *record = FindRecord(address);
  if (!record) return 0;
  onig_region_clear(record->region);
  Publish(address, record);
  return 1;
}

const BuiltinBinding kRegexBuiltins[] = {
    {BI_reg_new, RegNew},     {BI_reg_free, RegFree},     {BI_reg_search, RegSearch},   {BI_reg_match, RegMatch},
    {BI_match_new, MatchNew}, {BI_match_free, MatchFree}, {BI_match_clear, MatchClear},
};

}  // namespace

void EndRegularExpressions() {
  for (Pattern &pattern : g_patterns) {
    if (pattern.regex) Release(&pattern);
  }
  for (auto &[address, record] : g_records) Discard(address, &record);
  g_records.clear();
  if (g_libraryStarted) onig_end();
  g_libraryStarted = false;
}

void BindRegexBuiltins() { BindBuiltins(kRegexBuiltins); }
