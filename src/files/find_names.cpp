// Wildcards are compiled into the file system's own pattern elements (the
// "DOS" star, question mark and dot) and matched by dynamic programming over
// character units; short names follow the classic generation rules.
#include "files/find_names.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// One character: a byte, or lead * 256 + trail for a double-byte one.
using Unit = uint16_t;

std::vector<Unit> Units(std::string_view s) {
  std::vector<Unit> units;
  for (Cp932Cursor c(s); !c.AtEnd(); c.Next()) {
    uint32_t code = c.Code();
    units.push_back(static_cast<Unit>(code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code));
  }
  return units;
}

enum class Element : uint8_t { kUnit, kStar, kDosStar, kDosQm, kDosDot };

struct Token {
  Element element;
  Unit unit;
};

std::vector<Token> Compile(const std::vector<Unit> &pattern) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < pattern.size(); i++) {
    Unit next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    Element element = Element::kUnit;
    if (pattern[i] == '?') {
      element = Element::kDosQm;
    } else if (pattern[i] == '*') {
      element = next == '.' ? Element::kDosStar : Element::kStar;
    } else if (pattern[i] == '.' && (next == '?' || next == '*' || next == 0)) {
      element = Element::kDosDot;
    }
    tokens.push_back({element, pattern[i]});
  }
  return tokens;
}

class Matcher {
 public:
  Matcher(std::vector<Token> tokens, std::vector<Unit> name) : tokens_(std::move(tokens)), name_(std::move(name)) {
    lastDot_ = name_.size();
    for (size_t i = 0; i < name_.size(); i++)
      if (name_[i] == '.') lastDot_ = i;
    memo_.assign((tokens_.size() + 1) * (name_.size() + 1), kUnknown);
  }

  // Whether tokens from t on match the name from n on.
  bool Match(size_t t, size_t n) {
    int8_t &known = memo_[t * (name_.size() + 1) + n];
    if (known == kUnknown) known = Compute(t, n) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr int8_t kUnknown = -1;

  bool Compute(size_t t, size_t n) {
    bool atEnd = n == name_.size();
    if (t == tokens_.size()) return atEnd;
    switch (tokens_[t].element) {
      case Element::kUnit:
        return !atEnd && name_[n] == tokens_[t].unit && Match(t + 1, n + 1);
      case Element::kStar:
        return Match(t + 1, n) || (!atEnd && Match(t, n + 1));
      case Element::kDosStar:
        return Match(t + 1, n) || (!atEnd && n != lastDot_ && Match(t, n + 1));
      case Element::kDosQm:
        if (atEnd || name_[n] == '.') return Match(t + 1, n);
        return Match(t + 1, n + 1);
      case Element::kDosDot:
        if (atEnd) return Match(t + 1, n);
        return name_[n] == '.' && Match(t + 1, n + 1);
    }
    return false;
  }

  std::vector<Token> tokens_;
  std::vector<Unit> name_;
  size_t lastDot_;  // name_.size() when there is no dot
  std::vector<int8_t> memo_;
};

// Characters a short name can hold besides letters, digits and non-ASCII ones.
bool IsShortNameChar(Unit u) {
  if (u >= 0x80) return true;
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
  return std::string_view("$%'-_@~`!(){}^#&").find(static_cast<char>(u)) != std::string_view::npos;
}

size_t Bytes(Unit u) { return u > 0xFF ? 2 : 1; }

// Appends a unit upper-cased (a double-byte character as it is).
void Append(std::string *out, Unit u) {
  if (u > 0xFF) {
    out->push_back(static_cast<char>(u >> 8));
    out->push_back(static_cast<char>(u & 0xFF));
  } else {
    out->push_back(u >= 'a' && u <= 'z' ? static_cast<char>(u - ('a' - 'A')) : static_cast<char>(u));
  }
}

// The name upper-cased when it is a valid 8.3 name: a base of 1 to 8 bytes and
// an extension of 1 to 3 after a single dot, of short-name characters only.
bool AsShortName(std::string_view name, std::string *out) {
  std::vector<Unit> units = Units(name);
  size_t base = 0, ext = 0;
  bool dot = false;
  out->clear();
  for (Unit u : units) {
    if (u == '.') {
      if (dot || base == 0) return false;
      dot = true;
    } else if (!IsShortNameChar(u)) {
      return false;
    } else {
      (dot ? ext : base) += Bytes(u);
    }
    Append(out, u);
  }
  return base >= 1 && base <= 8 && ext <= 3 && (!dot || ext >= 1);
}

// Up to limit bytes of the units, spaces and dots dropped, other characters
// that a short name cannot hold turned into '_'.
std::string ShortPart(const std::vector<Unit> &units, size_t begin, size_t end, size_t limit) {
  std::string part;
  for (size_t i = begin; i < end; i++) {
    Unit u = units[i];
    if (u == ' ' || u == '.') continue;
    if (!IsShortNameChar(u)) u = '_';
    if (part.size() + Bytes(u) > limit) break;
    Append(&part, u);
  }
  return part;
}

std::string GeneratedShortName(std::string_view name, int number) {
  std::vector<Unit> units = Units(name);
  size_t start = 0;
  while (start < units.size() && units[start] == '.') start++;
  size_t dot = units.size();
  for (size_t i = start; i < units.size(); i++)
    if (units[i] == '.') dot = i;
  std::string tail = "~" + std::to_string(number);
  std::string base = ShortPart(units, start, dot, 8 - tail.size());
  if (base.empty()) base = "_";
  std::string ext = dot < units.size() ? ShortPart(units, dot + 1, units.size(), 3) : "";
  return base + tail + (ext.empty() ? "" : "." + ext);
}

}  // namespace

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  return Matcher(Compile(Units(pattern)), Units(name)).Match(0, 0);
}

std::vector<std::string> ShortNames(const std::vector<std::string> &names) {
  std::vector<std::string> shorts(names.size());
  std::vector<bool> valid(names.size());
  std::set<std::string> taken;
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i] == "." || names[i] == "..") continue;
    valid[i] = AsShortName(names[i], &shorts[i]);
    if (valid[i]) taken.insert(shorts[i]);
  }
  for (size_t i = 0; i < names.size(); i++) {
    if (valid[i] || names[i] == "." || names[i] == "..") continue;
    for (int number = 1; number < 1000000; number++) {
      std::string candidate = GeneratedShortName(names[i], number);
      if (taken.insert(candidate).second) {
        shorts[i] = candidate;
        break;
      }
    }
  }
  return shorts;
}
