// The registry of code locations: one table per image, found by address.
//
// Lookups happen only when a script fails, registrations once per compiled
// program; one mutex is plenty.
#include "vm/code_locations.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
// Being ordered by start lets FindCodeLocation find the image holding an address with upper_bound.
std::map<uint32_t, CodeLocations> g_tables;  // by image start

}  // namespace

void RegisterCodeLocations(uint32_t image, CodeLocations table) {
  std::lock_guard lock(g_mutex);
  // A second registration of the same image start replaces the earlier table.
  g_tables[image] = std::move(table);
}

void DropCodeLocations(uint32_t image) {
  std::lock_guard lock(g_mutex);
  g_tables.erase(image);
}

bool FindCodeLocation(uint32_t address, CodeLocation *out) {
  std::lock_guard lock(g_mutex);
  // The first image starting above address; one step back is the last one starting at or before
  // it, e.g. images at 0x1000 and 0x8000 and address 0x2000 give 0x1000.
  auto image = g_tables.upper_bound(address);
  if (image == g_tables.begin()) return false;
  --image;
  const CodeLocations &table = image->second;
  const uint32_t offset = address - image->first;
  // An address past the image's code, in its data or beyond it, has no place.
  if (offset >= table.codeLength) return false;
  // The same search within the runs: the last run whose offset is at or below offset, so runs must
  // rise by offset.
  auto run = std::upper_bound(table.runs.begin(), table.runs.end(), offset,
                              [](uint32_t value, const CodeRun &r) { return value < r.offset; });
  if (run == table.runs.begin()) return false;
  --run;
  // A bad file index makes the place unknown, while a bad function index (kNoFunction included)
  // only leaves the function empty.
  if (run->file >= table.files.size()) return false;
  out->file = table.files[run->file];
  out->line = run->line;
  out->function = run->function < table.functions.size() ? table.functions[run->function] : std::string();
  return true;
}

std::string DescribeFault(uint32_t address, int32_t thread) {
  CodeLocation place;
  std::string text = "    at ";
  if (FindCodeLocation(address, &place)) {
    text += place.file + "(" + std::to_string(place.line) + ")";
    if (!place.function.empty()) text += " in " + place.function;
  } else {
    text += "an address outside compiled code";
  }
  return text + ", thread " + std::to_string(thread);
}
