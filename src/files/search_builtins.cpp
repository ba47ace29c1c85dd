// find_first, find_next and find_close. A search takes the folder's matching
// entries at find_first and hands them out one record at a time.
#include "files/directory_search.h"
#include "files/file_system_builtins.h"
#include "files/handle_table.h"
#include "vm/builtins.h"

namespace {

// find_first's failure answer, -1 as an unsigned value, where find_next and find_close answer 0.
constexpr uint32_t kNoSearch = static_cast<uint32_t>(-1);

// All of one search's matches, taken at find_first; next indexes the entry find_next will hand
// out.
struct Search {
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

HandleTable<Search> g_searches;

uint32_t FindFirst(BuiltinArgs args) {
  std::string_view pattern;
  uint8_t *record = ArenaSpan(args.word(1), kFindRecordSize);
  // Both the pattern and a record-sized buffer must lie in script memory before the folder is
  // searched.
  if (record == nullptr || !ArenaString(args.word(0), &pattern)) return kNoSearch;
  auto search = std::make_unique<Search>();
  search->entries = SearchFolder(pattern, true);
  if (search->entries.empty()) return kNoSearch;
  FillFindRecord(search->entries[0], record);
  search->next = 1;
  // A token of 0 means the table took nothing, so the search is dropped and kNoSearch answered.
  uint32_t token = g_searches.Add(std::move(search));
  return token != 0 ? token : kNoSearch;
}

uint32_t FindNext(BuiltinArgs args) {
  Search *search = g_searches.Find(args.word(0));
  uint8_t *record = ArenaSpan(args.word(1), kFindRecordSize);
  // Past the last entry find_next answers 0 but keeps the search until find_close removes it.
  if (search == nullptr || record == nullptr || search->next >= search->entries.size()) return 0;
  FillFindRecord(search->entries[search->next++], record);
  return 1;
}

uint32_t FindClose(BuiltinArgs args) { return g_searches.Remove(args.word(0)) != nullptr ? 1 : 0; }

const BuiltinBinding kSearchBuiltins[] = {
    {BI_find_first, FindFirst},
    {BI_find_next, FindNext},
    {BI_find_close, FindClose},
};

}  // namespace

void BindSearchBuiltins() { BindBuiltins(kSearchBuiltins); }
