// printf by directives: each one is rebuilt for the C library's snprintf
// with the value converted to the type it asks for.
#include "platform/text_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

struct Directive {
  std::string flags = "%";  // flags and width
  std::string precision;    // "." and the precision, or empty
  int bits = 32;            // 16 after h, 8 after hh: the value is cut to a short or a char
  char conversion = 0;      // 0 when the format ended first

  std::string Prefix() const { return flags + precision; }
};

// A width or precision: digits, or `*` taking the next value; capped so that
// no single directive can ask for more than the whole text may hold. False
// for a negative `*` precision, which counts as none; a negative `*` width
// means left-justified.
bool ReadNumber(std::string_view format, size_t *i, FormatValues &values, size_t limit, bool isPrecision,
                std::string *prefix) {
  uint64_t number = 0;
  bool given = false;
  if (*i < format.size() && format[*i] == '*') {
    int32_t word = static_cast<int32_t>(values.Word());
    ++*i;
    if (word < 0 && isPrecision) return false;
    if (word < 0) {
      *prefix += '-';
      word = word == INT32_MIN ? INT32_MAX : -word;
    }
    number = static_cast<uint64_t>(word);
    given = true;
  } else {
    for (; *i < format.size() && std::isdigit(static_cast<unsigned char>(format[*i])); ++*i) {
      number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(format[*i] - '0'), limit);
      given = true;
    }
  }
  if (given) *prefix += std::to_string(std::min<uint64_t>(number, limit));
  return true;
}

// Length prefixes: h and hh cut the value; the others ask for no more than
// the one 32-bit word every value is.
void ReadLength(std::string_view format, size_t *i, Directive *d) {
  for (bool read = true; read;) {
    read = false;
    for (const char *prefix : {"I64", "I32", "ll", "hh", "h", "l", "L"}) {
      if (format.substr(*i).starts_with(prefix)) {
        *i += std::strlen(prefix);
        if (prefix[0] == 'h') d->bits = prefix[1] == 'h' ? 8 : 16;
        read = true;
      }
    }
  }
}

// Parses the directive after a '%'; *i ends on its conversion character.
Directive Parse(std::string_view format, size_t *i, FormatValues &values, size_t limit) {
  Directive d;
  while (*i < format.size() && std::strchr("-+ #0", format[*i]) != nullptr) d.flags += format[(*i)++];
  ReadNumber(format, i, values, limit, false, &d.flags);
  if (*i < format.size() && format[*i] == '.') {
    std::string precision(1, format[(*i)++]);
    if (ReadNumber(format, i, values, limit, true, &precision)) d.precision = precision;
  }
  ReadLength(format, i, &d);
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

// A word as the short or char an h or hh prefix asks for, widened back.
template <typename T>
T Cut(uint32_t word, int bits) {
  if (bits == 16) return static_cast<T>(std::is_signed_v<T> ? int32_t{static_cast<int16_t>(word)} : uint16_t(word));
  if (bits == 8) return static_cast<T>(std::is_signed_v<T> ? int32_t{static_cast<int8_t>(word)} : uint8_t(word));
  return static_cast<T>(word);
}

std::string Convert(const Directive &d, FormatValues &values) {
  switch (d.conversion) {
    case 'd':
    case 'i':
      return Print(d.Prefix() + 'd', Cut<int32_t>(values.Word(), d.bits));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return Print(d.Prefix() + d.conversion, Cut<uint32_t>(values.Word(), d.bits));
    case 'p':  // eight hex digits, then set in the field like a string
      return Print(d.flags + 's', Print("%08X", values.Word()).c_str());
    case 'c': {
      uint32_t word = values.Word();
      if (word > 0xFF && word <= 0xFFFF) {
        const char pair[3] = {static_cast<char>(word >> 8), static_cast<char>(word), 0};
        return Print(d.Prefix() + 's', pair);
      }
      return Print(d.Prefix() + 'c', static_cast<int>(word & 0xFF));
    }
    case 's':
      return Print(d.Prefix() + 's', values.Text().c_str());
    default:  // f e g E G
      return Print(d.Prefix() + d.conversion, values.Real());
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
