// INI profiles: parsed line by line from the whole file, edited in place,
// replaced atomically.
#include "platform/ini_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file.h"
#include "platform/text.h"

namespace {

// Larger files are not profiles: reads give the fallback and writes fail
// rather than hold a hostile file in memory.
constexpr size_t kMaxProfileBytes = 16 << 20;

constexpr size_t kNone = std::string_view::npos;

std::mutex g_mutex;

// Carriage returns count as blank: that takes the "\r" of "\r\n" off every
// line, and a last line ending in a stray "\r" means the same once a write
// completes it with a line ending.
std::string_view Trim(std::string_view s) {
  constexpr const char *kBlank = " \t\r";
  size_t begin = s.find_first_not_of(kBlank);
  if (begin == kNone) return s.substr(s.size());
  return s.substr(begin, s.find_last_not_of(kBlank) + 1 - begin);
}

std::string_view Unquote(std::string_view s) {
  bool quoted = s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
  return quoted ? s.substr(1, s.size() - 2) : s;
}

struct Line {
  std::string_view text;  // without its '\n'
  size_t next;            // where the next line starts
  bool ended;             // false for a last line without '\n'
};

Line LineAt(std::string_view content, size_t pos) {
  size_t newline = content.find('\n', pos);
  if (newline == kNone) return {content.substr(pos), content.size(), false};
  return {content.substr(pos, newline - pos), newline + 1, true};
}

enum class LineKind { kOther, kSection, kEntry };

struct Parsed {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // the section or key, trimmed
  std::string_view value;  // an entry's value, trimmed; a view into the line
};

Parsed Parse(std::string_view text) {
  std::string_view body = Trim(text);
  if (!body.empty() && body[0] == '[') {
    // The last ']' closes the name, so a double-byte character ending in
    // 0x5D cannot, and an unclosed header still starts a section.
    size_t close = body.rfind(']');
    std::string_view name = close == kNone ? body.substr(1) : body.substr(1, close - 1);
    return {LineKind::kSection, Trim(name), {}};
  }
  size_t equals = body.find('=');
  if (equals == kNone) return {};
  return {LineKind::kEntry, Trim(body.substr(0, equals)), Trim(body.substr(equals + 1))};
}

bool SameName(std::string_view a, std::string_view b) { return CompareCp932NoCase(a, b) == 0; }

// Where a section and key are in a profile's text.
struct Place {
  bool hasSection = false;
  bool hasKey = false;
  std::string_view value;    // the key's value, a view into the text
  size_t anchorEnd = 0;      // end of the section's last entry line, or of its header
  bool anchorEnded = false;  // that line has its line ending
};

Place Locate(std::string_view content, std::string_view section, std::string_view key) {
  Place place;
  bool inside = false;
  for (size_t pos = 0; pos < content.size();) {
    Line line = LineAt(content, pos);
    pos = line.next;
    Parsed parsed = Parse(line.text);
    if (parsed.kind == LineKind::kSection) {
      if (inside) break;
      inside = SameName(parsed.name, section);
      place.hasSection = inside;
    } else if (inside && parsed.kind == LineKind::kEntry && SameName(parsed.name, key)) {
      place.hasKey = true;
      place.value = parsed.value;
      return place;
    }
    if (inside && parsed.kind != LineKind::kOther) {
      place.anchorEnd = pos;
      place.anchorEnded = line.ended;
    }
  }
  return place;
}

// The ending of the file's first line; new files get the Windows one.
std::string_view LineEnding(std::string_view content) {
  size_t newline = content.find('\n');
  if (newline == kNone) return "\r\n";
  return newline > 0 && content[newline - 1] == '\r' ? "\r\n" : "\n";
}

// True also for an empty text, which needs no blank line before a new section.
bool EndsWithBlankLine(std::string_view content) {
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  size_t newline = content.rfind('\n');
  return Trim(newline == kNone ? content : content.substr(newline + 1)).empty();
}

std::string Edited(std::string_view content, const Place &place, std::string_view section, std::string_view key,
                   std::string_view value) {
  std::string out;
  if (place.hasKey) {
    size_t at = place.value.data() - content.data();
    out.append(content.substr(0, at)).append(value).append(content.substr(at + place.value.size()));
    return out;
  }
  std::string_view eol = LineEnding(content);
  if (place.hasSection) {
    out.append(content.substr(0, place.anchorEnd));
    if (!place.anchorEnded) out.append(eol);
    out.append(key).append("=").append(value).append(eol).append(content.substr(place.anchorEnd));
    return out;
  }
  out.append(content);
  if (!content.empty() && content.back() != '\n') out.append(eol);
  // A blank line sets the new section apart from what comes before it.
  if (!EndsWithBlankLine(content)) out.append(eol);
  out.append("[").append(section).append("]").append(eol).append(key).append("=").append(value).append(eol);
  return out;
}

// A name or value that would change the file's structure is refused: a line
// break anywhere, '=' in a key or a key that reads as a section header.
bool Storable(std::string_view section, std::string_view key, std::string_view value) {
  auto breaksLine = [](std::string_view s) { return s.find_first_of("\r\n") != kNone; };
  return !section.empty() && !key.empty() && key.find('=') == kNone && key[0] != '[' && !breaksLine(section) &&
         !breaksLine(key) && !breaksLine(value);
}

// The text without the first matching section (header and all its lines up
// to the next header), or, when key is not empty, without the first matching
// key's line in it; unchanged when there is nothing to remove.
std::string Removed(std::string_view content, std::string_view section, std::string_view key) {
  size_t cutBegin = kNone, cutEnd = content.size();
  bool inside = false;
  for (size_t pos = 0; pos < content.size();) {
    Line line = LineAt(content, pos);
    Parsed parsed = Parse(line.text);
    if (parsed.kind == LineKind::kSection) {
      if (inside) {
        cutEnd = pos;
        break;
      }
      inside = SameName(parsed.name, section);
      if (inside && key.empty()) cutBegin = pos;
    } else if (inside && !key.empty() && parsed.kind == LineKind::kEntry && SameName(parsed.name, key)) {
      cutBegin = pos;
      cutEnd = line.next;
      break;
    }
    pos = line.next;
  }
  if (cutBegin == kNone) return std::string(content);
  return std::string(content.substr(0, cutBegin)).append(content.substr(cutEnd));
}

bool ReadAll(int fd, std::string *out) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (out->size() + got > kMaxProfileBytes) return false;
    out->append(buffer, got);
  }
}

// False when the file exists but cannot be read as a profile; a missing file
// is an empty profile.
bool Load(const std::string &file, std::string *text) {
  // Non-blocking so that a FIFO in the file's place cannot hang the game.
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  struct stat info = {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAll(fd, text);
  close(fd);
  return ok;
}

}  // namespace

std::string ReadProfileString(const std::string &file, std::string_view section, std::string_view key,
                              std::string_view fallback) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty()) return std::string(fallback);
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  if (!Load(file, &text)) return std::string(fallback);
  Place place = Locate(text, section, key);
  return std::string(place.hasKey ? Unquote(place.value) : fallback);
}

std::vector<std::string> ReadProfileNames(const std::string &file, std::string_view section) {
  section = Trim(section);
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  if (!Load(file, &text)) return {};
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    for (const std::string &known : names)
      if (SameName(known, name)) return;
    names.emplace_back(name);
  };
  bool inside = false;
  for (size_t pos = 0; pos < text.size();) {
    Line line = LineAt(text, pos);
    pos = line.next;
    Parsed parsed = Parse(line.text);
    if (parsed.kind == LineKind::kSection) {
      if (section.empty()) add(parsed.name);
      if (inside) break;
      inside = !section.empty() && SameName(parsed.name, section);
    } else if (inside && parsed.kind == LineKind::kEntry) {
      add(parsed.name);
    }
  }
  return names;
}

int32_t ReadProfileInt(const std::string &file, std::string_view section, std::string_view key, int32_t fallback) {
  std::string text = ReadProfileString(file, section, key, "");
  if (text.empty()) return fallback;
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  uint32_t number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) number = number * 10 + (text[i] - '0');
  return static_cast<int32_t>(text[0] == '-' ? 0u - number : number);
}

bool WriteProfileString(const std::string &file, std::string_view section, std::string_view key,
                        std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (!Storable(section, key, value)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  if (!Load(file, &text)) return false;
  std::string edited = Edited(text, Locate(text, section, key), section, key, value);
  return ReplaceFile(file, edited.data(), edited.size());
}

bool DeleteProfileEntry(const std::string &file, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  if (!Load(file, &text)) return false;
  std::string edited = Removed(text, section, key);
  return edited.size() == text.size() || ReplaceFile(file, edited.data(), edited.size());
}
