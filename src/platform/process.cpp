// Programs and documents through posix_spawnp, with the Windows command-line
// splitter and program search in front of it.
#include "platform/process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/path_resolver.h"
#include "platform/text.h"

extern char **environ;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the character at *i (one or two bytes) and moves past it.
void TakeCharacter(std::string_view line, size_t *i, std::string *out) {
  std::string_view character = Cp932Cursor(line, Cp932Rule::kPairAny, *i).Character();
  out->append(character);
  *i += character.size();
}

bool Exists(const std::string &path, mode_t type) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

// A relative host path that posix_spawnp and xdg-open take as a path, never
// as a name to search or an option.
std::string Explicit(const std::string &path) { return path.find('/') == std::string::npos ? "./" + path : path; }

// Starts file with argv and leaves a thread behind to reap it.
bool Spawn(const std::string &file, const std::vector<std::string> &argv, int *error) {
  std::vector<char *> pointers;
  for (const std::string &word : argv) pointers.push_back(const_cast<char *>(word.c_str()));
  pointers.push_back(nullptr);
  pid_t pid;
  *error = posix_spawnp(&pid, file.c_str(), nullptr, nullptr, pointers.data(), environ);
  if (*error != 0) return false;
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error &) {
    // No thread to spare: the child runs all the same and is reaped when we exit.
  }
  return true;
}

bool EndsWithExe(std::string_view name) {
  return name.size() > 4 && CompareCp932NoCase(name.substr(name.size() - 4), ".exe") == 0;
}

// "x.exe" tries x first: Windows programs that ship for Linux drop the suffix.
std::vector<std::string_view> ProgramNames(std::string_view word) {
  if (EndsWithExe(word)) return {word.substr(0, word.size() - 4), word};
  return {word};
}

// URL schemes have at least two characters, so "C:" stays a drive.
bool HasUrlScheme(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  for (char c : text.substr(1, colon - 1))
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

struct Operation {
  const char *name;
  bool foldersOnly;
};

constexpr Operation kOperations[] = {{"open", false}, {"edit", false}, {"explore", true}};

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words(1);
  size_t i = 0;
  if (i < line.size() && line[i] == '"') {
    for (i++; i < line.size() && line[i] != '"';) TakeCharacter(line, &i, &words[0]);
    if (i < line.size()) i++;
  } else {
    while (i < line.size() && !IsBlank(line[i])) TakeCharacter(line, &i, &words[0]);
  }
  while (i < line.size() && IsBlank(line[i])) i++;
  if (i == line.size()) return words;

  std::string word;
  int quotes = 0;  // 1 inside a quoted part
  size_t backslashes = 0;
  while (i < line.size()) {
    char c = line[i];
    if (IsBlank(c) && quotes == 0) {
      words.push_back(std::move(word));
      word.clear();
      backslashes = 0;
      while (i < line.size() && IsBlank(line[i])) i++;
      if (i == line.size()) return words;
    } else if (c == '\\') {
      word += c;
      backslashes++;
      i++;
    } else if (c == '"') {
      if (backslashes % 2 == 0) {
        word.resize(word.size() - backslashes / 2);
        quotes++;
      } else {
        word.resize(word.size() - backslashes / 2 - 1);
        word += '"';
      }
      backslashes = 0;
      for (i++; i < line.size() && line[i] == '"'; i++) {
        if (++quotes == 3) {
          word += '"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      TakeCharacter(line, &i, &word);
      backslashes = 0;
    }
  }
  words.push_back(std::move(word));
  return words;
}

bool StartCommandLine(std::string_view line) {
  std::vector<std::string> words = SplitCommandLine(line);
  if (words[0].empty()) return false;
  std::vector<std::string> argv(1);
  for (size_t k = 1; k < words.size(); k++) argv.push_back(Cp932ToUtf8(words[k]));

  const std::vector<std::string_view> names = ProgramNames(words[0]);
  bool local = FolderPartLength(words[0]) != 0;
  for (std::string_view name : names) local = local || Exists(ResolveProgramPath(name), S_IFREG);
  int error = 0;
  for (std::string_view name : names) {
    if (local) {
      std::string path = ResolveProgramPath(name);
      if (!Exists(path, S_IFREG)) continue;
      argv[0] = Explicit(path);
    } else {
      argv[0] = Cp932ToUtf8(name);
    }
    if (Spawn(argv[0], argv, &error)) return true;
    if (local || error != ENOENT) return false;
  }
  return false;
}

bool OpenWithDesktop(std::string_view operation, std::string_view target) {
  bool foldersOnly = false;
  for (const Operation &known : kOperations)
    if (CompareCp932NoCase(operation, known.name) == 0) foldersOnly = known.foldersOnly;
  if (target.empty()) return false;
  std::string path = ResolvePath(target);
  std::string argument;
  if (Exists(path, S_IFDIR) || (!foldersOnly && Exists(path, S_IFREG))) {
    std::error_code error;
    argument = std::filesystem::absolute(path, error).string();
    if (error) return false;
  } else if (!foldersOnly && HasUrlScheme(target)) {
    argument = Cp932ToUtf8(target);
  } else {
    return false;
  }
  int error = 0;
  return Spawn("xdg-open", {"xdg-open", argument}, &error);
}
