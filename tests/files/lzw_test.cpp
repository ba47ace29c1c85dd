// Tests for the LZW coder: the exact bytes and code sequence the encoder
// writes, round trips, refusal of broken streams and the expansion bound.
#include "files/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The text's bytes, with no terminator added.
Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Seeded so every run gives the same bytes; each byte keeps the low 8 bits of a 32-bit draw.
Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Words drawn from a small vocabulary, with spaces and line breaks: repeats
// like real text without being one string over and over.
Bytes TextLike(size_t size, uint32_t seed) {
  // A small vocabulary makes phrases repeat, so the coder builds entries longer than one byte.
  static const char *const kWords[] = {"the",   "sprite", "plane",  "moves", "over",   "a",     "window",
                                       "while", "script", "thread", "waits", "for",    "input", "and",
                                       "sound", "plays",  "again",  "then",  "stops.", "Frame", "draws"};
  std::mt19937 random(seed);
  std::string text;
  // About one word in twelve is followed by a line break instead of a space; the resize may cut
  // the last word.
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += random() % 12 == 0 ? '\n' : ' ';
  }
  text.resize(size);
  return FromText(text);
}

// Packs codes MSB first, following the width rules: 257 widens the codes
// after it, 258 narrows them back to 9 bits.
Bytes PackCodes(const std::vector<uint32_t> &codes) {
  // acc holds bits not yet written; fewer than 8 stay in it between codes, so shifting in at most
  // 15 more never overflows 64 bits.
  Bytes bytes;
  uint64_t acc = 0;
  unsigned bits = 0;
  unsigned width = 9;
  for (uint32_t code : codes) {
    // Each code enters at the low end, and whole bytes leave from the top as soon as eight bits
    // are ready.
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(acc >> bits));
    }
    // The width changes only after the marker itself is written at the old width: a 257 sent at 9
    // bits makes the next code 10 bits.
    if (code == 257) width++;
    if (code == 258) width = 9;
  }
  // Leftover bits are padded with zeros on the right to fill the last byte.
  if (bits > 0) bytes.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return bytes;
}

// What a code stream says about itself, read with the width rules alone.
struct Walk {
  // Per stretch between clears: the data codes in it, and how many data
  // codes came before each 257.
  std::vector<uint32_t> dataCodes{0};
  // Starts with one open stretch so codes before any 258 have somewhere to be counted.
  std::vector<std::vector<uint32_t>> widenAfter{{}};
  unsigned maxWidth = 9;
  bool ended = false;
  bool tidyEnd = false;  // 256 is followed only by the zero bits of its byte
};

// Reads codes by the same width rules as PackCodes and records only their structure; entry numbers
// are not decoded or checked.
Walk WalkCodes(const Bytes &stream) {
  Walk walk;
  size_t bit = 0;
  unsigned width = 9;
  // Reads n bits MSB first from the current position and advances it.
  const auto read = [&](unsigned n) {
    uint32_t value = 0;
    for (unsigned i = 0; i < n; i++, bit++) value = value << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    return value;
  };
  // Stops when fewer bits than a code remain, so a stream without 256 just ends the walk with
  // ended false.
  while (bit + width <= stream.size() * 8) {
    const uint32_t code = read(width);
    if (code == 256) {
      walk.ended = true;
      // used is the number of bytes touched through the end of the 256 code.
      const size_t used = (bit + 7) / 8;
      // Tidy only if 256 ends in the final byte and the bits left in that byte are zero; the
      // short-circuit keeps the read inside the stream.
      walk.tidyEnd = used == stream.size() && (bit % 8 == 0 || read(8 - bit % 8) == 0);
      break;
    }
    if (code == 257) {
      // Records how many data codes of the current stretch came before this widen.
      walk.widenAfter.back().push_back(walk.dataCodes.back());
      walk.maxWidth = std::max(walk.maxWidth, ++width);
    } else if (code == 258) {
      walk.dataCodes.push_back(0);
      walk.widenAfter.emplace_back();
      width = 9;
    } else {
      // Byte codes and entry codes alike count as data.
      walk.dataCodes.back()++;
    }
  }
  return walk;
}

struct Decoded {
  bool ok;
  Bytes out;
};

// Decodes into size zeroed bytes followed by guard bytes that must survive.
Decoded Decode(const Bytes &stream, size_t size) {
  constexpr size_t kGuard = 64;
  Bytes buffer(size + kGuard, 0);
  // The size bytes start at zero and the guard bytes at 0xEE, so any write past the span changes a
  // guard.
  std::fill(buffer.begin() + static_cast<ptrdiff_t>(size), buffer.end(), 0xEE);
  // The decoder is handed only the first size bytes.
  const bool ok = LzwDecode(stream, std::span(buffer).first(size));
  EXPECT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(), [](uint8_t b) { return b == 0xEE; }))
      << "wrote past the end of out";
  buffer.resize(size);
  return {ok, buffer};
}

// The smallest prefix of data whose encoding clears the dictionary: its
// last byte is the one that triggers the clear.
size_t FirstClearingLength(const Bytes &data) {
  // True when encoding the first length bytes gives more than one stretch, that is, a clear
  // happened.
  const auto clears = [&](size_t length) {
    return WalkCodes(LzwEncode(std::span(data).first(length))).dataCodes.size() > 1;
  };
  // Binary search keeping clears(high) true and clears false below low, relying on a longer prefix
  // never clearing later than a shorter one; when the whole data does not clear, 0.
  size_t low = 1;
  size_t high = data.size();
  if (!clears(high)) return 0;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (clears(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// Data codes before each widen in a full stretch; the gaps, 512, 1024, 2048, 4096 and 8192, double
// as each bit doubles the codes a width holds, and six widens take 9 bits to 15.
const std::vector<uint32_t> kWidenPoints = {253, 765, 1789, 3837, 7933, 16125};
// By the rule that each data code after the first makes the next entry, 32509 codes make 32508
// entries, 259 through 32766.
constexpr uint32_t kCodesPerFullStretch = 32509;

TEST(LzwEncodeTest, AbcGivesTheKnownFile) {
  // The header for a 3-byte body plus the encoded stream must equal the fixed bytes below exactly.
  Bytes file = PackHeader(3);
  ASSERT_EQ(file.size(), kPackHeaderSize);
  const Bytes stream = LzwEncode(FromText("abc"));
  file.insert(file.end(), stream.begin(), stream.end());
  EXPECT_EQ(file, (Bytes{0x61, 0x63, 0x70, 0x00, 0x00, 0x00, 0x00, 0x03, 0x30, 0x98, 0x8C, 0x70, 0x00}));
}

TEST(LzwEncodeTest, IdenticalBytesWidenTwiceAndNeverClear) {
  // Identical bytes give codes standing for 1, 2, 3 and more bytes in turn, so a million needs
  // only about 1414 codes: past 765 but not 1789, hence two widens and 11 bits.
  const Bytes data(1'000'000, 0x5A);
  const Bytes stream = LzwEncode(data);
  const Walk walk = WalkCodes(stream);
  EXPECT_TRUE(walk.ended);
  EXPECT_TRUE(walk.tidyEnd);
  ASSERT_EQ(walk.dataCodes.size(), 1u) << "cleared";
  EXPECT_EQ(walk.widenAfter[0], (std::vector<uint32_t>{253, 765}));
  EXPECT_EQ(walk.maxWidth, 11u);
  const Decoded decoded = Decode(stream, data.size());
  EXPECT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.out == data);
}

TEST(LzwEncodeTest, RandomBytesReachFifteenBitsAndClearBeforeEntry32768) {
  // Random bytes rarely repeat long strings, so the dictionary fills again and again, every
  // stretch reaching all six widens.
  const Bytes data = RandomBytes(1'000'000, 7);
  const Bytes stream = LzwEncode(data);
  const Walk walk = WalkCodes(stream);
  EXPECT_TRUE(walk.ended);
  EXPECT_TRUE(walk.tidyEnd);
  EXPECT_EQ(walk.maxWidth, 15u);
  ASSERT_GT(walk.dataCodes.size(), 20u);
  // i + 1 < size skips the last stretch, which may end early.
  for (size_t i = 0; i + 1 < walk.dataCodes.size(); i++) {
    EXPECT_EQ(walk.dataCodes[i], kCodesPerFullStretch) << "stretch " << i;
    EXPECT_EQ(walk.widenAfter[i], kWidenPoints) << "stretch " << i;
  }
  const std::vector<uint32_t> &last = walk.widenAfter.back();
  // The last stretch's widen points must be a prefix of the full list.
  EXPECT_TRUE(std::equal(last.begin(), last.end(), kWidenPoints.begin()));
  const Decoded decoded = Decode(stream, data.size());
  EXPECT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.out == data);
}

TEST(LzwRoundTripTest, VariedInputs) {
  Bytes allValues;
  // Every byte value three times, so byte pairs repeat.
  for (int round = 0; round < 3; round++) {
    for (int b = 0; b < 256; b++) allValues.push_back(static_cast<uint8_t>(b));
  }
  Bytes mixed = TextLike(50'000, 11);
  const Bytes noise = RandomBytes(70'000, 12);
  // Text, then noise, a long zero run, and the noise's start again after the dictionary has moved
  // on.
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 200'000, 0);
  mixed.insert(mixed.end(), noise.begin(), noise.begin() + 5000);
  Bytes longRun(1'000'000, 'z');
  // A different last byte breaks the run at the very end.
  longRun.push_back('y');

  const struct {
    const char *name;
    Bytes data;
  } kCases[] = {
      {"one byte", FromText("x")},
      {"zero byte", Bytes{0}},
      {"two same", FromText("aa")},
      {"kwkwk", FromText("aaa")},
      {"kwkwk twice", FromText("aaaaaaaaaa")},
      {"abab", FromText("abababababababa")},
      {"growing", FromText("aababcabcdabcdeabcdefabcdefg")},
      {"every value", allValues},
      {"text", TextLike(400'000, 5)},
      {"random", RandomBytes(100'000, 6)},
      {"long run", longRun},
      {"mixed", mixed},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = LzwEncode(c.data);
    EXPECT_TRUE(WalkCodes(stream).tidyEnd);
    // The bound computed from the stream length alone must cover the real size.
    EXPECT_GE(LzwExpansionLimit(stream.size()), c.data.size());
    Decoded decoded = Decode(stream, c.data.size());
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.out == c.data);
    // Room to spare stays zero; one byte too few is refused.
    decoded = Decode(stream, c.data.size() + 100);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), decoded.out.begin()));
    EXPECT_TRUE(std::all_of(decoded.out.begin() + static_cast<ptrdiff_t>(c.data.size()), decoded.out.end(),
                            [](uint8_t b) { return b == 0; }));
    // For the one-byte case this is a size of 0.
    EXPECT_FALSE(Decode(stream, c.data.size() - 1).ok);
  }
}

TEST(LzwRoundTripTest, ClearTriggeredByTheLastByte) {
  const Bytes data = RandomBytes(40'000, 21);
  const size_t length = FirstClearingLength(data);
  ASSERT_GT(length, 0u);
  // One byte short of length the first stretch is complete but no clear is written yet; at length
  // and one more, a second stretch has begun.
  for (size_t size : {length - 1, length, length + 1}) {
    SCOPED_TRACE(size);
    const Bytes part(data.begin(), data.begin() + static_cast<ptrdiff_t>(size));
    const Bytes stream = LzwEncode(part);
    const Walk walk = WalkCodes(stream);
    EXPECT_EQ(walk.dataCodes[0], kCodesPerFullStretch);
    EXPECT_EQ(walk.dataCodes.size(), size < length ? 1u : 2u);
    const Decoded decoded = Decode(stream, size);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.out == part);
  }
}

TEST(LzwDecodeTest, BrokenAndOddStreams) {
  // Six widens from 9 bits reach 15; the variant inserts a seventh 257 before the 98, which would
  // need 16.
  const std::vector<uint32_t> widenToFifteen = {97, 257, 257, 257, 257, 257, 257, 98, 256};
  std::vector<uint32_t> widenPastFifteen = widenToFifteen;
  widenPastFifteen.insert(widenPastFifteen.end() - 2, 257);

  const struct {
    const char *name;
    std::vector<uint32_t> codes;
    size_t outSize;
    bool ok;
    std::string_view out;  // the rest of out must be zero
  } kCases[] = {
      {"empty stream", {}, 4, true, ""},
      {"only the end", {256}, 4, true, ""},
      {"stream ends without 256", {97, 98}, 5, true, "ab"},
      {"last code fills the last byte", {97, 98, 99, 100, 101, 102, 103, 104}, 8, true, "abcdefgh"},
      {"codes after 256 ignored", {97, 256, 98}, 4, true, "a"},
      {"kwkwk", {97, 259, 256}, 3, true, "aaa"},
      {"kwkwk after a byte pair", {97, 98, 260, 256}, 4, true, "abbb"},
      {"entry copy", {97, 98, 259, 256}, 4, true, "abab"},
      {"clear forgets entries", {97, 98, 258, 99, 259, 256}, 5, true, "abccc"},
      {"widen to 15 bits", widenToFifteen, 2, true, "ab"},
      {"first code widens", {257, 97, 256}, 4, false, ""},
      {"first code clears", {258, 97, 256}, 4, false, ""},
      {"first code an entry", {259, 256}, 4, false, ""},
      {"first code after clear widens", {97, 258, 257, 98}, 4, false, ""},
      {"first code after clear an entry", {97, 258, 259}, 4, false, ""},
      {"entry from before the clear", {97, 98, 258, 99, 260}, 8, false, ""},
      {"code past the next entry", {97, 98, 261}, 8, false, ""},
      {"widen past 15 bits", widenPastFifteen, 4, false, ""},
      {"byte past the end", {97, 98, 99}, 2, false, ""},
      {"entry past the end", {97, 98, 259, 256}, 3, false, ""},
      {"kwkwk past the end", {97, 259}, 2, false, ""},
      {"first byte into no room", {97}, 0, false, ""},
  };
  // A code equal to the entry being made repeats the previous string plus its first byte: after
  // 97, 259 is "aa", so "aaa"; after 97 and 98, which makes 259 "ab", 260 is "bb", giving "abbb".
  // After a clear the first code makes no entry, so 260 lies past the next entry, 259.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // PackCodes writes each case at the widths its own 257 and 258 codes call for.
    const Decoded decoded = Decode(PackCodes(c.codes), c.outSize);
    EXPECT_EQ(decoded.ok, c.ok);
    if (c.ok) {
      Bytes expected = FromText(c.out);
      // Expected output is padded with zeros to outSize, because the decode buffer starts zeroed.
      expected.resize(c.outSize, 0);
      EXPECT_TRUE(decoded.out == expected);
    }
  }
}

TEST(LzwDecodeTest, DictionaryMayNotPassEntry32767) {
  // The first byte makes no entry; each later one makes the next.
  for (uint32_t byteCodes : {32510u, 32511u}) {
    SCOPED_TRACE(byteCodes);
    // Every code is the byte 'q' at 9 bits; 32510 codes make 32509 entries, 259 through 32767, and
    // one more code would make 32768, which is refused.
    const std::vector<uint32_t> codes(byteCodes, 'q');
    const Decoded decoded = Decode(PackCodes(codes), byteCodes);
    EXPECT_EQ(decoded.ok, byteCodes == 32510u);
  }
}

TEST(LzwDecodeTest, TruncatedStreamsGiveAPrefixAndZeros) {
  for (const Bytes &data : {TextLike(200'000, 8), RandomBytes(100'000, 9)}) {
    const Bytes stream = LzwEncode(data);
    // A longer cut must never decode to a shorter correct prefix.
    size_t lastPrefix = 0;
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{100}, stream.size() / 3,
                       stream.size() / 2 + 1, stream.size() - 2, stream.size() - 1}) {
      SCOPED_TRACE(cut);
      const Bytes part(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
      const Decoded decoded = Decode(part, data.size());
      // A stream cut short is not an error: the decoder keeps what it wrote before the end.
      EXPECT_TRUE(decoded.ok);
      // prefix counts the leading bytes that match the original; everything after them must still
      // be zero.
      const size_t prefix =
          static_cast<size_t>(std::mismatch(data.begin(), data.end(), decoded.out.begin()).first - data.begin());
      EXPECT_TRUE(std::all_of(decoded.out.begin() + static_cast<ptrdiff_t>(prefix), decoded.out.end(),
                              [](uint8_t b) { return b == 0; }));
      EXPECT_GE(prefix, lastPrefix);
      EXPECT_GE(prefix * 2 + 1, cut);  // a code takes at most 15 bits and gives a byte or more
      lastPrefix = prefix;
    }
  }
}

TEST(LzwDecodeTest, GarbageNeverEscapesItsBuffer) {
  std::mt19937 random(13);
  for (int round = 0; round < 300; round++) {
    // Streams of fewer than 4000 bytes, seeded by the round number.
    Bytes stream = RandomBytes(random() % 4000, static_cast<uint32_t>(round));
    // Start with a byte so that the garbage gets past the first code.
    if (!stream.empty()) stream[0] &= 0x7F;
    // The cap of 65536 keeps each decode small; success is not checked, only the guard bytes
    // inside Decode.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(LzwExpansionLimit(stream.size()), 1 << 16));
    Decode(stream, size);
  }
}

TEST(LzwExpansionLimitTest, HoldsForTheLongestStrings) {
  // Every code names the entry being made, so the k-th code gives k bytes;
  // clears in between start the count again.
  for (uint32_t stretches : {1u, 3u}) {
    SCOPED_TRACE(stretches);
    std::vector<uint32_t> codes;
    uint64_t expanded = 0;
    for (uint32_t s = 0; s < stretches; s++) {
      // Each stretch after the first starts with 258, and its first code, 'm', makes no entry.
      if (s > 0) codes.push_back(258);
      codes.push_back('m');
      uint32_t limit = 511;
      for (uint32_t k = 2; k <= 2000; k++) {
        // The k-th code names the entry being made, so it stands for k copies of 'm'.
        const uint32_t code = 259 + (k - 2);
        // A widen comes before any code the current width cannot hold: past 511, 1023 and 2047;
        // the last code, 259 + 1998 = 2257, sits at 12 bits after three widens.
        if (code > limit) {
          codes.push_back(257);
          limit = limit * 2 + 1;
        }
        codes.push_back(code);
      }
      // 1 + 2 + ... + 2000 = 2001000 bytes per stretch.
      expanded += 2000ull * 2001 / 2;
    }
    const Bytes stream = PackCodes(codes);
    const uint64_t limit = LzwExpansionLimit(stream.size());
    ASSERT_GE(limit, expanded);
    // Decoding into exactly the bound must succeed; room left over stays zero, so counting 'm'
    // counts only decoded bytes.
    const Decoded decoded = Decode(stream, limit);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(std::count(decoded.out.begin(), decoded.out.end(), 'm'), static_cast<ptrdiff_t>(expanded));
  }
  for (size_t run : {1, 2, 3, 10, 1000, 100'000, 1'000'000}) {
    // Encoded zero runs of any length must stay within the bound of their stream size.
    EXPECT_GE(LzwExpansionLimit(LzwEncode(Bytes(run, 0)).size()), run) << run;
  }
}

TEST(LzwExpansionLimitTest, SmallSizesAndNoOverflow) {
  EXPECT_EQ(LzwExpansionLimit(0), 0u);
  EXPECT_EQ(LzwExpansionLimit(1), 0u);   // 8 bits hold no code
  EXPECT_EQ(LzwExpansionLimit(2), 1u);   // one code
  // 36 is 1 + 2 + ... + 8, the k-th code giving at most k bytes.
  EXPECT_EQ(LzwExpansionLimit(9), 36u);  // 8 codes
  // The bound saturates instead of wrapping.
  EXPECT_EQ(LzwExpansionLimit(UINT64_MAX), UINT64_MAX);
  // The bound must keep growing across 2^32, with no 32-bit truncation.
  EXPECT_GT(LzwExpansionLimit(uint64_t{1} << 32), LzwExpansionLimit((uint64_t{1} << 32) - 1));
}

}  // namespace
