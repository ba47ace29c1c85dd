// The runtime's one printf, for script values and the host's own messages.
//
// Conversions follow C's printf: flags, width and precision (`*` takes the
// next value; a negative precision counts as none), d i u x X o c p s f e g
// E G and %%. h and hh cut an integer to a short or a char; l, ll, L, I32 and
// I64 are accepted and ignored, since every value is one 32-bit word. %p is
// eight upper-case hex digits set in the field's width. %c prints a double-byte CP932 character when the value holds
// one (lead * 256 + trail). A sequence the formatter does not know (%n
// among them) is copied as it stands and takes no value. The text never
// grows beyond limit bytes, and no width or precision reaches past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the values come from, in order.
class FormatValues {
 public:
  virtual ~FormatValues() = default;
  virtual uint32_t Word() = 0;     // an integer or a character
  virtual double Real() = 0;       // a floating-point number
  virtual std::string Text() = 0;  // a string; "(null)" when there is none
};

std::string FormatText(std::string_view format, FormatValues &values, size_t limit);
