// User folders from the environment and the xdg-user-dirs table.
#include "platform/user_folders.h"

#include <stdlib.h>

#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable; "" when unset.
std::string Env(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

// An XDG base folder: the variable when it is absolute (a relative one is
// invalid and ignored), else its default under the home folder.
std::string BaseFolder(const char *variable, const char *underHome, const std::string &home) {
  std::string folder = WithoutTrailingSlashes(Env(variable));
  if (!folder.empty() && folder[0] == '/') return folder;
  return home.empty() ? "" : home + underHome;
}

std::string ConfigFolder(const std::string &home) { return BaseFolder("XDG_CONFIG_HOME", "/.config", home); }

void SkipBlanks(std::string_view *s) {
  while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->remove_prefix(1);
}

bool Consume(std::string_view *s, std::string_view prefix) {
  if (!s->starts_with(prefix)) return false;
  s->remove_prefix(prefix.size());
  return true;
}

// The value of a `NAME="value"` line of user-dirs.dirs, up to its closing
// quote, with backslash escapes undone; false for other lines.
bool ParseEntry(std::string_view line, std::string_view name, std::string *value) {
  SkipBlanks(&line);
  if (!Consume(&line, name)) return false;
  SkipBlanks(&line);
  if (!Consume(&line, "=")) return false;
  SkipBlanks(&line);
  if (!Consume(&line, "\"")) return false;
  value->clear();
  for (size_t i = 0; i < line.size() && line[i] != '"'; i++) {
    if (line[i] == '\\' && i + 1 < line.size()) i++;
    *value += line[i];
  }
  return true;
}

// A value names "$HOME/..." or an absolute path; anything else is not valid.
bool Expand(std::string_view value, const std::string &home, std::string *path) {
  if (Consume(&value, "$HOME/")) {
    if (home.empty()) return false;
    *path = home + "/" + std::string(value);
    return true;
  }
  if (!value.starts_with('/')) return false;
  *path = value;
  return true;
}

// The folder the table names, as xdg-user-dirs reads it: the last valid entry.
std::string TableEntry(const std::string &file, std::string_view name, const std::string &home) {
  std::ifstream table(file);
  std::string line, value, path, found;
  while (std::getline(table, line)) {
    if (ParseEntry(line, name, &value) && Expand(value, home, &path)) found = path;
  }
  return found;
}

}  // namespace

std::string UserDirsEntry(const char *name) {
  std::string home = HomeFolder();
  std::string config = ConfigFolder(home);
  return WithoutTrailingSlashes(config.empty() ? "" : TableEntry(config + "/user-dirs.dirs", name, home));
}

std::string DocumentsFolder() {
  std::string documents = UserDirsEntry("XDG_DOCUMENTS_DIR");
  return documents.empty() ? HomeFolder() : documents;
}

std::string HomeFolder() { return WithoutTrailingSlashes(Env("HOME")); }

std::string DataHomeFolder() { return BaseFolder("XDG_DATA_HOME", "/.local/share", HomeFolder()); }

std::string ConfigHomeFolder() { return ConfigFolder(HomeFolder()); }

std::string CacheHomeFolder() { return BaseFolder("XDG_CACHE_HOME", "/.cache", HomeFolder()); }

std::string UserDataFolder() {
  std::string data = DataHomeFolder();
  return data.empty() ? "" : data + "/tamris";
}
