// printf by directives: each one is rebuilt for the C library's snprintf
// with the value converted to the type it asks for.
#include "platform/text_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

struct Directive {
  std::string prefix = "%";  // flags, width and precision, without length prefixes
  char conversion = 0;       // 0 when the format ended first
};

// A width or precision: digits, or `*` taking the next value; capped so that
// no single directive can ask for more than the whole text may hold.
void ReadNumber(std::string_view format, size_t *i, FormatValues &values, size_t limit, std::string *prefix) {
  uint64_t number = 0;
  bool given = false;
  if (*i < format.size() && format[*i] == '*') {
    int32_t word = static_cast<int32_t>(values.Word());
    if (word < 0) {
      *prefix += '-';  // a negative `*` width means left-justified
      word = word == INT32_MIN ? INT32_MAX : -word;
    }
    number = static_cast<uint64_t>(word);
    given = true;
    ++*i;
  } else {
    for (; *i < format.size() && std::isdigit(static_cast<unsigned char>(format[*i])); ++*i) {
      number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(format[*i] - '0'), limit);
      given = true;
    }
  }
  if (given) *prefix += std::to_string(std::min<uint64_t>(number, limit));
}

void SkipLength(std::string_view format, size_t *i) {
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (const char *prefix : {"I64", "I32", "ll", "h", "l", "L"}) {
      if (format.substr(*i).starts_with(prefix)) {
        *i += std::strlen(prefix);
        skipped = true;
      }
    }
  }
}

// Parses the directive after a '%'; *i ends on its conversion character.
Directive Parse(std::string_view format, size_t *i, FormatValues &values, size_t limit) {
  Directive d;
  while (*i < format.size() && std::strchr("-+ #0", format[*i]) != nullptr) d.prefix += format[(*i)++];
  ReadNumber(format, i, values, limit, &d.prefix);
  if (*i < format.size() && format[*i] == '.') {
    d.prefix += format[(*i)++];
    ReadNumber(format, i, values, limit, &d.prefix);
  }
  SkipLength(format, i);
  if (*i < format.size()) d.conversion = format[*i];
  return d;
}

template <typename T>
std::string Print(const std::string &directive, T value) {
  int length = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), directive.c_str(), value);
  text.pop_back();
  return text;
}

std::string Convert(const Directive &d, FormatValues &values) {
  switch (d.conversion) {
    case 'd':
    case 'i':
      return Print(d.prefix + 'd', static_cast<int32_t>(values.Word()));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return Print(d.prefix + d.conversion, values.Word());
    case 'p':
      return Print(d.prefix + "08X", values.Word());
    case 'c': {
      uint32_t word = values.Word();
      if (word > 0xFF && word <= 0xFFFF) {
        const char pair[3] = {static_cast<char>(word >> 8), static_cast<char>(word), 0};
        return Print(d.prefix + 's', pair);
      }
      return Print(d.prefix + 'c', static_cast<int>(word & 0xFF));
    }
    case 's':
      return Print(d.prefix + 's', values.Text().c_str());
    default:  // f e g E G
      return Print(d.prefix + d.conversion, values.Real());
  }
}

}  // namespace

std::string FormatText(std::string_view format, FormatValues &values, size_t limit) {
  std::string out;
  for (size_t i = 0; i < format.size() && out.size() < limit; i++) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    size_t start = i++;
    Directive d = Parse(format, &i, values, limit);
    if (d.conversion == 0) {
      out += format.substr(start);
    } else if (d.conversion == '%') {
      out += '%';
    } else if (std::strchr("diuxXopcsfegEG", d.conversion) != nullptr) {
      out += Convert(d, values);
    } else {
      out += format.substr(start, i - start + 1);
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}
