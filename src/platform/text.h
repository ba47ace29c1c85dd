// Text: inside the runtime every string is CP932 bytes; conversion to UTF-8
// happens only where text leaves for the host (file names, the window,
// message boxes, the log). Also the CP932 rules that names follow everywhere:
// double-byte characters are units, walked by the one cursor below, and only
// ASCII letters have a case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True for the first byte of a CP932 double-byte character.
constexpr bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// `\` and `/` both separate folders. Given a character's code, so a
// double-byte character whose second byte is 0x5C never separates.
constexpr bool IsPathSeparator(uint32_t code) { return code == '\\' || code == '/'; }

// A lead byte and the byte after it are one character. The rules differ only
// where that second byte is missing or cannot be a trail byte.
enum class Cp932Rule : uint8_t {
  // The lead byte takes whatever byte follows; a lead byte that is the last
  // byte is a character of its own. Names, command lines, script sources.
  kPairAny,
  // As kPairAny, but a lead byte that is the last byte ends the text: the
  // string built-ins take a lead byte before the terminator for the end.
  kLoneLeadEnds,
  // The lead byte takes the next byte only when it can be a trail byte
  // (0x40-0xFC but 0x7F); otherwise it stands alone. The path resolver's, so
  // that a `/` after a stray lead byte still separates.
  kValidTrail,
};

// Walks CP932 text one character at a time under one rule. The text ends at
// its size; a NUL-terminated text is given without its NUL.
class Cp932Cursor {
 public:
  constexpr explicit Cp932Cursor(std::string_view text, Cp932Rule rule = Cp932Rule::kPairAny, size_t position = 0)
      : text_(text), rule_(rule), position_(position), width_(Measure()) {}

  constexpr bool AtEnd() const { return width_ == 0; }
  constexpr size_t Position() const { return position_; }
  // Bytes of the character here: 1 or 2, 0 at the end.
  constexpr size_t Width() const { return width_; }
  constexpr std::string_view Character() const { return text_.substr(position_, width_); }
  // The byte, or lead * 256 + trail, which equals no single byte; 0 at the end.
  constexpr uint32_t Code() const {
    if (width_ == 0) return 0;
    uint32_t first = static_cast<uint8_t>(text_[position_]);
    return width_ == 1 ? first : first << 8 | static_cast<uint8_t>(text_[position_ + 1]);
  }
  // At the end this stays there.
  constexpr void Next() {
    position_ += width_;
    width_ = Measure();
  }

 private:
  static constexpr bool IsTrailByte(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

  constexpr size_t Measure() const {
    if (position_ >= text_.size()) return 0;
    if (!IsLeadByte(static_cast<uint8_t>(text_[position_]))) return 1;
    if (position_ + 1 == text_.size()) return rule_ == Cp932Rule::kLoneLeadEnds ? 0 : 1;
    if (rule_ == Cp932Rule::kValidTrail && !IsTrailByte(static_cast<uint8_t>(text_[position_ + 1]))) return 1;
    return 2;
  }

  std::string_view text_;
  Cp932Rule rule_;
  size_t position_;
  size_t width_;
};

// The longest prefix of text of at most limit bytes that ends between two
// characters.
std::string_view Cp932Prefix(std::string_view text, size_t limit, Cp932Rule rule = Cp932Rule::kPairAny);

// A text written in the source (sources are UTF-8) as CP932, the encoding of
// all text at run time: Cp932("終了しますか？"). Converted once per literal;
// the result lives as long as the process.
const char *Cp932(const char *literal);

// CP932 to UTF-8; a byte sequence that is not CP932 becomes '?'.
std::string Cp932ToUtf8(std::string_view text);

// Strict conversions: false (and *out unspecified) when a character has no
// counterpart in the other encoding.
bool ConvertCp932ToUtf8(std::string_view text, std::string *out);
bool ConvertUtf8ToCp932(std::string_view text, std::string *out);

// ASCII letters to lower case, leaving the second bytes of double-byte
// characters alone (0x41..0x5A are valid trail bytes).
std::string FoldCp932Case(std::string_view text);

// Case-insensitive CP932 order: characters are compared as code units, a
// single byte (ASCII letters lowered) as its value, a double-byte character
// as lead * 256 + trail; a string that ends first is less. <0, 0 or >0.
int CompareCp932NoCase(std::string_view a, std::string_view b);

// Length of the folder part of a CP932 path: everything up to and including
// its last `\` or `/`, 0 when it has none. A double-byte character whose
// second byte is 0x5C is not a separator.
size_t FolderPartLength(std::string_view path);
