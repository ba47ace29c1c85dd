// The script printf: each directive is rebuilt for the C library's
// snprintf with the word converted to the type it asks for.
#include "runtime/format.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "vm/arena.h"

namespace {

// One directive: the flags, width and precision as C reads them, without
// length prefixes, and the conversion character.
struct Directive {
  std::string spec = "%";
  char conversion = 0;
};

// Reads a width or precision: digits, or `*` taking the next word.
void ReadNumber(std::string_view format, size_t *i, BuiltinArgs args, int *next, std::string *spec) {
  if (*i < format.size() && format[*i] == '*') {
    *spec += std::to_string(args.integer((*next)++));
    ++*i;
    return;
  }
  while (*i < format.size() && std::isdigit(static_cast<unsigned char>(format[*i]))) *spec += format[(*i)++];
}

bool SkipLength(std::string_view format, size_t *i) {
  for (const char *prefix : {"I64", "I32", "ll", "h", "l", "L", "I"}) {
    size_t n = std::strlen(prefix);
    if (format.substr(*i, n) == prefix) {
      *i += n;
      return true;
    }
  }
  return false;
}

// Parses the directive at format[*i] (just after the '%'); *i ends on its
// conversion character, or at the end when it has none.
Directive Parse(std::string_view format, size_t *i, BuiltinArgs args, int *next) {
  Directive d;
  while (*i < format.size() && std::strchr("-+ #0", format[*i]) != nullptr) d.spec += format[(*i)++];
  ReadNumber(format, i, args, next, &d.spec);
  if (*i < format.size() && format[*i] == '.') {
    d.spec += format[(*i)++];
    ReadNumber(format, i, args, next, &d.spec);
  }
  while (SkipLength(format, i)) {
  }
  if (*i < format.size()) d.conversion = format[*i];
  return d;
}

template <typename T>
std::string Print(const std::string &spec, T value) {
  int length = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), spec.c_str(), value);
  text.pop_back();
  return text;
}

std::string Convert(const Directive &d, uint32_t word) {
  switch (d.conversion) {
    case 'd':
    case 'i':
      return Print(d.spec + 'd', static_cast<int32_t>(word));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return Print(d.spec + d.conversion, word);
    case 'p':
      return Print(d.spec + "08X", word);
    case 'c':
      if (word > 0xFF) {
        const char pair[3] = {static_cast<char>(word >> 8), static_cast<char>(word), 0};
        return Print(d.spec + 's', pair);
      }
      return Print(d.spec + 'c', static_cast<int>(word & 0xFF));
    case 's': {
      std::string_view text;
      if (!ArenaString(word, &text)) text = "(null)";
      return Print(d.spec + 's', std::string(text).c_str());
    }
    case 'f':
    case 'e':
    case 'g':
    case 'E':
    case 'G':
      return Print(d.spec + d.conversion, static_cast<double>(std::bit_cast<float>(word)));
    default:
      return {};
  }
}

}  // namespace

std::string FormatScriptText(std::string_view format, BuiltinArgs args, int first) {
  std::string out;
  int next = first;
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    size_t start = i++;
    Directive d = Parse(format, &i, args, &next);
    if (d.conversion == 0) {
      out += format.substr(start);
      break;
    }
    if (d.conversion == '%') {
      out += '%';
    } else if (d.conversion == 'n') {
      next++;
    } else if (std::strchr("diuxXopcsfegEG", d.conversion) != nullptr) {
      out += Convert(d, args.word(next++));
    } else {
      out += format.substr(start, i - start + 1);
    }
  }
  return out;
}
