// The string built-ins: CP932-aware string operations, the C library's number
// conversions and sprintf.
//
// Every string is read once through ArenaString and then worked on through
// that view; a string that cannot be read, or a destination range that is not
// script memory, fails the call with 0. A character is a single byte or a
// lead byte with its trail byte; a lead byte just before the terminator ends
// the string.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "runtime/format.h"
#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "vm/threads.h"

namespace {

// A string's characters; a lead byte just before the terminator is its end.
Cp932Cursor Characters(std::string_view text) { return Cp932Cursor(text, Cp932Rule::kLoneLeadEnds); }

// Letters whose case changes, by code. The lower-case Cyrillic letters skip
// 0x847F, which is no character, hence two rows for that alphabet.
struct CaseRange {
  uint32_t upperFirst;
  uint32_t upperLast;
  uint32_t lowerFirst;
};

constexpr CaseRange kCaseRanges[] = {
    {'A', 'Z', 'a'},           // ASCII
    {0x8260, 0x8279, 0x8281},  // full-width Latin
    {0x839F, 0x83B6, 0x83BF},  // Greek
    {0x8440, 0x844E, 0x8470},  // Cyrillic up to Н
    {0x844F, 0x8460, 0x8480},  // Cyrillic from О
};

uint32_t ToUpper(uint32_t code) {
  for (const CaseRange &r : kCaseRanges) {
    uint32_t lowerLast = r.lowerFirst + (r.upperLast - r.upperFirst);
    if (code >= r.lowerFirst && code <= lowerLast) return code - r.lowerFirst + r.upperFirst;
  }
  return code;
}

uint32_t ToLower(uint32_t code) {
  for (const CaseRange &r : kCaseRanges)
    if (code >= r.upperFirst && code <= r.upperLast) return code - r.upperFirst + r.lowerFirst;
  return code;
}

// The writable bytes of a string already read, terminator included.
uint8_t *Writable(uint32_t address, std::string_view text) {
  return ArenaSpan(address, static_cast<uint32_t>(text.size() + 1));
}

bool Contains(std::string_view set, uint32_t code) {
  for (Cp932Cursor c = Characters(set); !c.AtEnd(); c.Next())
    if (c.Code() == code) return true;
  return false;
}

// Moves c over the run of characters that are (or are not) in set.
void SkipRun(Cp932Cursor *c, std::string_view set, bool inSet) {
  while (!c->AtEnd() && Contains(set, c->Code()) == inSet) c->Next();
}

// Writes text and a terminator at dst; dst, or 0 when the range is bad.
uint32_t Store(uint32_t dst, std::string_view text) {
  uint8_t *out = ArenaSpan(dst, static_cast<uint32_t>(text.size() + 1));
  if (out == nullptr) return 0;
  std::memmove(out, text.data(), text.size());
  out[text.size()] = 0;
  return dst;
}

uint32_t Strlen(BuiltinArgs args) {
  std::string_view s;
  return ArenaString(args.word(0), &s) ? static_cast<uint32_t>(s.size()) : 0;
}

uint32_t Strclen(BuiltinArgs args) {
  std::string_view s;
  if (!ArenaString(args.word(0), &s)) return 0;
  uint32_t count = 0;
  for (Cp932Cursor c = Characters(s); !c.AtEnd(); c.Next()) count++;
  return count;
}

uint32_t Strcpy(BuiltinArgs args) {
  std::string_view src;
  return ArenaString(args.word(1), &src) ? Store(args.word(0), src) : 0;
}

// Whole characters while they fit in n bytes; the rest of the n bytes become
// zeros, which is the terminator, the padding, or the zero that replaces a
// lead byte with no room for its trail byte.
uint32_t Strncpy(BuiltinArgs args) {
  uint32_t dst = args.word(0), n = args.word(2);
  std::string_view src;
  if (!ArenaString(args.word(1), &src)) return 0;
  uint8_t *out = ArenaSpan(dst, n);
  if (out == nullptr) return 0;
  size_t copied = Cp932Prefix(src, n, Cp932Rule::kLoneLeadEnds).size();
  std::memmove(out, src.data(), copied);
  std::memset(out + copied, 0, n - copied);
  return dst;
}

uint32_t Strcat(BuiltinArgs args) {
  uint32_t dst = args.word(0);
  std::string_view head, tail;
  if (!ArenaString(dst, &head) || !ArenaString(args.word(1), &tail)) return 0;
  return Store(dst + static_cast<uint32_t>(head.size()), tail) != 0 ? dst : 0;
}

template <uint32_t (*Fold)(uint32_t)>
uint32_t Compare(BuiltinArgs args) {
  std::string_view a, b;
  if (!ArenaString(args.word(0), &a) || !ArenaString(args.word(1), &b)) return 0;
  for (Cp932Cursor x = Characters(a), y = Characters(b);; x.Next(), y.Next()) {
    uint32_t cx = Fold(x.Code()), cy = Fold(y.Code());
    if (cx != cy) return cx > cy ? 1 : static_cast<uint32_t>(-1);
    if (x.AtEnd()) return 0;
  }
}

uint32_t Identity(uint32_t code) { return code; }

// Each character is replaced by its mapping of the same size: the case
// ranges never cross between single and double bytes.
template <uint32_t (*Map)(uint32_t)>
uint32_t ChangeCase(BuiltinArgs args) {
  uint32_t address = args.word(0);
  std::string_view s;
  uint8_t *bytes = ArenaString(address, &s) ? Writable(address, s) : nullptr;
  if (bytes == nullptr) return 0;
  for (Cp932Cursor c = Characters(s); !c.AtEnd(); c.Next()) {
    uint32_t mapped = Map(c.Code());
    if (c.Width() == 2) bytes[c.Position()] = static_cast<uint8_t>(mapped >> 8);
    bytes[c.Position() + c.Width() - 1] = static_cast<uint8_t>(mapped);
  }
  return address;
}

// Code 0 finds the terminator, as the C library's strchr does.
uint32_t Strchr(BuiltinArgs args) {
  uint32_t address = args.word(0), code = args.word(1);
  std::string_view s;
  if (!ArenaString(address, &s)) return 0;
  if (code == 0) return address + static_cast<uint32_t>(s.size());
  for (Cp932Cursor c = Characters(s); !c.AtEnd(); c.Next())
    if (c.Code() == code) return address + static_cast<uint32_t>(c.Position());
  return 0;
}

// Where strtok goes on for each script thread: a script address, 0 when none.
uint32_t g_tokenNext[kScriptThreadCount] = {};

uint32_t &TokenNext() {
  int thread = CurrentContext != nullptr ? CurrentContext->threadNumber : 0;
  return g_tokenNext[static_cast<unsigned>(thread) % kScriptThreadCount];
}

// The delimiter that ends a token is zeroed whole, so no lone trail byte of a
// double-byte delimiter stays behind.
uint32_t Strtok(BuiltinArgs args) {
  uint32_t &next = TokenNext();
  uint32_t address = args.word(0) != 0 ? args.word(0) : next;
  std::string_view s, delims;
  uint8_t *bytes = ArenaString(address, &s) && ArenaString(args.word(1), &delims) ? Writable(address, s) : nullptr;
  if (bytes == nullptr) {
    next = 0;
    return 0;
  }
  Cp932Cursor c = Characters(s);
  SkipRun(&c, delims, true);
  size_t start = c.Position();
  SkipRun(&c, delims, false);
  size_t end = c.Position();
  std::memset(bytes + end, 0, c.Width());
  next = !c.AtEnd() ? address + static_cast<uint32_t>(end + c.Width()) : 0;
  return end > start ? address + static_cast<uint32_t>(start) : 0;
}

template <bool inSet>
uint32_t Span(BuiltinArgs args) {
  std::string_view s, set;
  if (!ArenaString(args.word(0), &s) || !ArenaString(args.word(1), &set)) return 0;
  Cp932Cursor c = Characters(s);
  SkipRun(&c, set, inSet);
  return static_cast<uint32_t>(c.Position());
}

uint32_t Strpbrk(BuiltinArgs args) {
  uint32_t address = args.word(0);
  std::string_view s, set;
  if (!ArenaString(address, &s) || !ArenaString(args.word(1), &set)) return 0;
  Cp932Cursor c = Characters(s);
  SkipRun(&c, set, false);
  return !c.AtEnd() ? address + static_cast<uint32_t>(c.Position()) : 0;
}

uint32_t Strstr(BuiltinArgs args) {
  uint32_t address = args.word(0);
  std::string_view s, sub;
  if (!ArenaString(address, &s) || !ArenaString(args.word(1), &sub)) return 0;
  Cp932Cursor end = Characters(s);  // a lead byte just before the terminator ends the string
  while (!end.AtEnd()) end.Next();
  s = s.substr(0, end.Position());
  for (Cp932Cursor c = Characters(s);; c.Next()) {
    if (s.substr(c.Position()).starts_with(sub)) return address + static_cast<uint32_t>(c.Position());
    if (c.AtEnd()) return 0;
  }
}

// A copy from the malloc heap, so that free releases it.
uint32_t Duplicate(std::string_view text) {
  uint32_t copy = ArenaAlloc(static_cast<uint32_t>(text.size() + 1), false);
  return copy != 0 ? Store(copy, text) : 0;
}

uint32_t Strdup(BuiltinArgs args) {
  std::string_view s;
  return ArenaString(args.word(0), &s) ? Duplicate(s) : 0;
}

uint32_t Strndup(BuiltinArgs args) {
  std::string_view s;
  return ArenaString(args.word(0), &s) ? Duplicate(s.substr(0, args.word(1))) : 0;
}

// Runs a C library conversion on a terminated copy of the script's string and
// stores s + the bytes it consumed at endp (when endp is not 0). An invalid
// base converts nothing; what the C library would leave in end is not ours.
template <class Convert>
uint32_t ConvertNumber(BuiltinArgs args, Convert convert, int base = 10) {
  uint32_t address = args.word(0), endp = args.word(1);
  std::string_view s;
  if (!ArenaString(address, &s)) return 0;
  const std::string copy(s);
  char *end = const_cast<char *>(copy.c_str());
  bool validBase = base == 0 || (base >= 2 && base <= 36);
  uint32_t value = validBase ? convert(copy.c_str(), &end) : 0;
  if (endp != 0) ArenaStore(endp, address + static_cast<uint32_t>(end - copy.c_str()));
  return value;
}

// The script's long is 32 bits: out-of-range values saturate.
uint32_t Strtol(BuiltinArgs args) {
  int base = args.integer(2);
  return ConvertNumber(
      args,
      [base](const char *s, char **end) {
        long long value = std::strtoll(s, end, base);
        return static_cast<uint32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
      },
      base);
}

// A magnitude over 32 bits saturates; a negative one is negated in 32 bits.
uint32_t Strtoul(BuiltinArgs args) {
  int base = args.integer(2);
  return ConvertNumber(
      args,
      [base](const char *s, char **end) {
        errno = 0;
        unsigned long long value = std::strtoull(s, end, base);
        bool negative = s[std::strspn(s, " \t\n\v\f\r")] == '-';
        unsigned long long magnitude = negative ? 0 - value : value;
        if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
        return static_cast<uint32_t>(value);
      },
      base);
}

// The length of the decimal number s starts with (spaces, a sign, digits
// with an optional point, an optional exponent); 0 when there is none. The C
// library's strtod also reads hexadecimal, "inf" and "nan", which are no
// decimal numbers.
size_t DecimalLength(const char *s) {
  constexpr const char *kDigits = "0123456789";
  size_t i = std::strspn(s, " \t\n\v\f\r");
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = std::strspn(s + i, kDigits);
  i += digits;
  if (s[i] == '.') {
    const size_t fraction = std::strspn(s + i + 1, kDigits);
    digits += fraction;
    if (digits != 0) i += 1 + fraction;
  }
  if (digits == 0) return 0;
  if (s[i] == 'e' || s[i] == 'E') {
    size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') ++j;
    const size_t exponent = std::strspn(s + j, kDigits);
    if (exponent != 0) i = j + exponent;
  }
  return i;
}

uint32_t Strtof(BuiltinArgs args) {
  return ConvertNumber(args, [](const char *s, char **end) {
    const size_t length = DecimalLength(s);
    *end = const_cast<char *>(s) + length;
    const double value = length != 0 ? std::strtod(std::string(s, length).c_str(), nullptr) : 0.0;
    return std::bit_cast<uint32_t>(static_cast<float>(value));
  });
}

// Bytes of script memory from address to the end of what is mapped: the most
// sprintf could ever store there, so no text is formatted beyond it.
uint32_t Room(uint32_t address) {
  uint64_t low = 0, high = std::min<uint64_t>(UINT32_MAX, (uint64_t{1} << 32) - address);
  while (low < high) {
    uint64_t middle = (low + high + 1) / 2;
    if (ArenaSpan(address, static_cast<uint32_t>(middle)) != nullptr) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return static_cast<uint32_t>(low);
}

// A text that does not fit with its terminator writes nothing. No script
// formats 16 MiB into one buffer; a wild width must not make the host try.
uint32_t Sprintf(BuiltinArgs args) {
  constexpr uint32_t kMostText = 16 << 20;
  uint32_t buf = args.word(0);
  std::string_view format;
  if (!ArenaString(args.word(1), &format)) return 0;
  std::string text = FormatScriptText(format, args, 2, std::min(Room(buf), kMostText));
  return Store(buf, text) != 0 ? static_cast<uint32_t>(text.size()) : 0;
}

const BuiltinBinding kStringBuiltins[] = {
    {BI_strlen, Strlen},
    {BI_strclen, Strclen},
    {BI_strcpy, Strcpy},
    {BI_strncpy, Strncpy},
    {BI_strcat, Strcat},
    {BI_strcmp, Compare<Identity>},
    {BI_strcmpi, Compare<ToUpper>},
    {BI_strlwr, ChangeCase<ToLower>},
    {BI_strupr, ChangeCase<ToUpper>},
    {BI_strchr, Strchr},
    {BI_strtok, Strtok},
    {BI_strcspn, Span<false>},
    {BI_strspn, Span<true>},
    {BI_strstr, Strstr},
    {BI_strpbrk, Strpbrk},
    {BI_strdup, Strdup},
    {BI_strndup, Strndup},
    {BI_strtol, Strtol},
    {BI_strtoul, Strtoul},
    {BI_strtof, Strtof},
    {BI_sprintf, Sprintf},
};

}  // namespace

void BindStringBuiltins() { BindBuiltins(kStringBuiltins); }
