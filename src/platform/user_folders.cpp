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

std::string ConfigFolder(const std::string &home) {
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (!config.empty() && config[0] == '/') return config;
  return home.empty() ? "" : home + "/.config";
}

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

std::string DocumentsFolder() {
  std::string home = WithoutTrailingSlashes(Env("HOME"));
  std::string config = ConfigFolder(home);
  std::string documents = config.empty() ? "" : TableEntry(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR", home);
  return WithoutTrailingSlashes(documents.empty() ? home : documents);
}
