// Arbitrary bytes as an INI file, and its first two lines as the section and
// key to read, write and delete: reads must stay safe, a write that succeeds
// must read back and be stable when repeated, and a delete must cut one piece
// out of the text and nothing else.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/ini_profile.h"

namespace {

std::string g_folder;
std::string g_file;

void RemoveFolder() {
  unlink(g_file.c_str());
  rmdir(g_folder.c_str());
}

// A private folder, in memory where possible: every write is synced to disk.
const std::string &FuzzFile() {
  if (g_file.empty()) {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/tamris-ini-fuzz-XXXXXX" : "/tmp/tamris-ini-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    g_folder = pattern;
    g_file = g_folder + "/fuzz.ini";
    atexit(RemoveFolder);
  }
  return g_file;
}

void Put(const std::string &file, std::string_view text) {
  FILE *out = fopen(file.c_str(), "wb");
  if (!out) abort();
  fwrite(text.data(), 1, text.size(), out);
  fclose(out);
}

std::string Get(const std::string &file) {
  std::string text;
  FILE *in = fopen(file.c_str(), "rb");
  if (!in) abort();
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, in)) text.append(buffer, got);
  fclose(in);
  return text;
}

// The line of text starting at *pos, without its ending; *pos moves past it.
std::string_view NextLine(std::string_view text, size_t *pos) {
  size_t end = std::min(text.find('\n', *pos), text.size());
  std::string_view line = text.substr(*pos, end - *pos);
  *pos = std::min(end + 1, text.size());
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// True when after is before with one run of bytes taken out.
bool OneCut(std::string_view before, std::string_view after) {
  if (after.size() > before.size()) return false;
  size_t same = std::mismatch(after.begin(), after.end(), before.begin()).first - after.begin();
  return before.substr(same + before.size() - after.size()) == after.substr(same);
}

void CheckDelete(const std::string &file, std::string_view section, std::string_view key) {
  const std::string before = Get(file);
  if (!DeleteProfileEntry(file, section, key) || !OneCut(before, Get(file))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &file = FuzzFile();
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  Put(file, input);
  size_t pos = 0;
  const std::string_view section = NextLine(input, &pos);
  const std::string_view key = NextLine(input, &pos);

  ReadProfileString(file, section, key, "fallback");
  ReadProfileInt(file, section, key, -1);
  ReadProfileString(file, "Game", "Name", "");
  ReadProfileNames(file, section);
  ReadProfileNames(file, "");

  if (!WriteProfileString(file, section, key, "fuzzed")) return 0;
  if (ReadProfileString(file, section, key, "") != "fuzzed") abort();
  const std::string written = Get(file);
  if (!WriteProfileString(file, section, key, "fuzzed") || Get(file) != written) abort();
  CheckDelete(file, section, key);
  CheckDelete(file, section, "");
  return 0;
}
