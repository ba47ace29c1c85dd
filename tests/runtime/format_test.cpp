// The script printf against the C library's, and what only scripts have:
// words as floats, strings at script addresses, double-byte characters.
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <vector>

#include "builtin_call.h"
#include "vm/arena.h"

namespace {

// Formats with the words laid out as a script call would pass them.
std::string Format(std::string_view format, std::vector<uint32_t> words, size_t limit = 4095) {
  // One word more than the arguments, so an empty list such as the "100%" case still gets a 4-byte
  // block.
  uint32_t args = ArenaAlloc(static_cast<uint32_t>(4 * words.size() + 4), true);
  for (size_t k = 0; k < words.size(); k++) ArenaStore(args + static_cast<uint32_t>(4 * k), words[k]);
  // limit is passed straight through as the cap that TextStaysWithinItsLimit measures the result
  // size against.
  std::string text = FormatScriptText(format, BuiltinArgs{args}, 0, limit);
  // Freed only after FormatScriptText returns, since the words are read from this block while
  // formatting.
  ArenaFree(args);
  return text;
}

// Reference output from the C library's snprintf with two int arguments; a format that uses only
// one ignores the second.
std::string CFormat(const char *format, int a, int b) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

TEST(FormatTest, IntegersAsTheCLibraryPrintsThem) {
  const char *formats[] = {"%d|%i", "%5d|%-5d|",  "%+d % d",   "%05d%x",  "%X %o",     "%#x %#o",
                           "%u %u", "%.3d %3.1d", "%%d %d %d", "%hd|%hx", "%hhd|%hhu", "%.*d"};
  // The extremes and 65535 and 255 exercise the h and hh narrowing; with "%.*d" the first of a
  // pair is the precision, and a negative precision such as -1 or INT_MIN counts as none.
  const int pairs[][2] = {{0, 0}, {42, -42}, {-2147483647 - 1, 2147483647}, {7, 65535}, {-1, 255}};
  for (const char *format : formats) {
    for (const auto &pair : pairs) {
      std::string expected = CFormat(format, pair[0], pair[1]);
      // Each int goes in as its two's-complement word, so -42 becomes 0xFFFFFFD6, the same bits
      // the C library receives.
      EXPECT_EQ(Format(format, {static_cast<uint32_t>(pair[0]), static_cast<uint32_t>(pair[1])}), expected)
          << format << " " << pair[0] << " " << pair[1];
    }
  }
}

TEST(FormatTest, FloatsAreOneWordEach) {
  // A float goes in as its raw 32-bit pattern in one word, not widened to a double as C varargs
  // would do.
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  EXPECT_EQ(Format("%f %.2f %e %g", {bits(1.5f), bits(-0.125f), bits(1e10f), bits(0.0001f)}),
            "1.500000 -0.12 1.000000e+10 0.0001");
  // "3.142" is padded on the left to width 8 with three spaces; "2.5E+00" is seven characters, so
  // left-justifying adds one space.
  EXPECT_EQ(Format("%8.3f|%-8.1E|", {bits(3.14159f), bits(2.5f)}), "   3.142|2.5E+00 |");
}

TEST(FormatTest, StringsAndCharactersFromScriptMemory) {
  uint32_t text = ScriptString("\x83\x5C\x95\x5C ok");  // ソ表: both second bytes are 0x5C
  // %6.2s takes two bytes, one double-byte character, and right-aligns it in six columns with four
  // spaces; %-4s adds nothing because the string is already longer.
  EXPECT_EQ(Format("[%s] [%6.2s] [%-4s]", {text, text, text}),
            "[\x83\x5C\x95\x5C ok] [    \x83\x5C] [\x83\x5C\x95\x5C ok]");
  EXPECT_EQ(Format("%s|%s", {0, 0xFFFFFFF0}), "(null)|(null)");
  // A %c word above 0xFF is written as two bytes, high byte first, so 0x82A0 gives \x82\xA0; %3c
  // pads 'z' with two spaces.
  EXPECT_EQ(Format("%c%c%3c", {'A', 0x82A0, 'z'}), "A\x82\xA0  z");
  ArenaFree(text);
}

TEST(FormatTest, UnknownSequencesStayAsTheyStand) {
  // Only %d consumes the word 5; the other sequences, %n included, are copied with their percent
  // sign, and a trailing lone % stays.
  EXPECT_EQ(Format("%q %d %n %y%", {5}), "%q 5 %n %y%");
  EXPECT_EQ(Format("100%", {}), "100%");
  // The I64, ll and L prefixes are accepted and still take one word each; 0x3F800000 is the bit
  // pattern of 1.0f.
  EXPECT_EQ(Format("%I64d %lld %Lf", {9, 8, 0x3F800000}), "9 8 1.000000");
}

TEST(FormatTest, TextStaysWithinItsLimit) {
  // The limit cuts in the middle of a conversion: "123456789" becomes "12345".
  EXPECT_EQ(Format("%d%d%d", {123, 456, 789}, 5), "12345");
  EXPECT_EQ(Format("%2000000000d", {1}, 100).size(), 100u);
  EXPECT_EQ(Format("%.999999999f", {0x3F800000}, 64).size(), 64u);
  // 0x80000000 read as a * width is INT_MIN; the text is still held to 16 bytes.
  EXPECT_EQ(Format("[%*d]", {0x80000000u, 7}, 16).size(), 16u);
  // A negative * width, -3, left-justifies as '-' would, giving "9  ".
  EXPECT_EQ(Format("[%*d|%-*d|%*d]", {4, 7, 3, 8, static_cast<uint32_t>(-3), 9}), "[   7|8  |9  ]");
  EXPECT_EQ(Format("%16777216p", {1}, 100).size(), 100u);
}

TEST(FormatTest, PointersAreEightHexDigitsInTheirField) {
  // %p always gives eight uppercase zero-padded hex digits; width adds spaces outside them and
  // precision .2 does not shorten them.
  EXPECT_EQ(Format("[%p|%10p|%-10p|%.2p]", {0xABCDEF, 0x1234, 0xABCDEF, 0x12}),
            "[00ABCDEF|  00001234|00ABCDEF  |00000012]");
}

}  // namespace
