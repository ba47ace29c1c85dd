// Ogg Vorbis images made by ffmpeg at test time: format and length, the
// decoded tone, the end of the sound, seeking, the COMMENT= text, chains,
// and broken or foreign images, which must fail or end and never hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/ogg_file.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// ffmpeg's sine source with its amplitude of 1/8.
constexpr double kSinePeak = 32768 / 8.0;

std::string Sine(int frequency, int rate, double seconds) {
  return "-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
         ":duration=" + std::to_string(seconds);
}

// Runs ffmpeg on this input with these output options and gives the file it
// wrote. Bit-exact output has no version tags and serial numbers counted from
// -serial_offset.
Bytes Encode(const std::string &input, const std::string &output) {
  TempFolder folder("ogg-fixture");
  const std::filesystem::path out = folder.path() / "out";
  const std::string command =
      "ffmpeg -v error -nostdin -y " + input + " -fflags +bitexact " + output + " " + out.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Vorbis(const std::string &input, const std::string &more = "") {
  return Encode(input, "-c:a libvorbis -q:a 4 " + more + " -f ogg");
}

// Ogg pages: a 27-byte header, the lacing values, then the body; the
// checksum is at byte 22.
struct Page {
  size_t at, size;
};

std::vector<Page> Pages(const Bytes &file) {
  std::vector<Page> pages;
  for (size_t at = 0; at + 27 <= file.size();) {
    const size_t segments = file[at + 26];
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; i++) size += file[at + 27 + i];
    pages.push_back({at, size});
    at += size;
  }
  return pages;
}

void Seal(Bytes &file, Page page) {
  const uint32_t crc = OggPageChecksum({file.data() + page.at, page.size});
  for (int i = 0; i < 4; i++) file[page.at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void SealAll(Bytes &file) {
  for (const Page &page : Pages(file)) Seal(file, page);
}

// ffmpeg writes any comment field as DESCRIPTION and cannot tell case in
// names, so fixtures carry stand-in names of the same length that are
// renamed here, with the page checksums made again.
Bytes Rename(Bytes file, const std::vector<std::pair<std::string, std::string>> &names) {
  for (const auto &[from, to] : names)
    for (auto at = file.begin(); (at = std::search(at, file.end(), from.begin(), from.end())) != file.end();)
      at = std::copy(to.begin(), to.end(), at);
  SealAll(file);
  return file;
}

// A stream libvorbis reads but cannot start decoding: every codeword of its
// first codebook gets length 1, which no prefix code can have. The book is
// "BCV", 16 bits of dimensions, 24 of entries, then bits from the lowest:
// ordered, sparse, and the lengths less one in 5 bits each.
Bytes Undecodable(Bytes file) {
  const std::string setup = "\x05vorbis";
  const size_t book =
      static_cast<size_t>(std::search(file.begin(), file.end(), setup.begin(), setup.end()) - file.begin()) + 8;
  EXPECT_EQ(std::memcmp(&file[book], "BCV", 3), 0);
  const size_t entries = file[book + 5] | file[book + 6] << 8 | file[book + 7] << 16, bits = book + 8;
  EXPECT_EQ(file[bits] & 3, 0) << "an ordered or sparse book";
  for (size_t bit = 2; bit < 2 + 5 * entries; bit++) file[bits + bit / 8] &= static_cast<uint8_t>(~(1 << bit % 8));
  SealAll(file);
  return file;
}

// Every sample until the decoder ends, read in pieces of this many bytes.
Samples DecodeAll(OggDecoder &decoder, uint32_t piece = 4096) {
  Samples all;
  std::vector<uint8_t> buffer(piece);
  while (uint32_t got = decoder.Read(buffer.data(), piece)) {
    const size_t start = all.size();
    all.resize(start + got / 2);
    std::memcpy(all.data() + start, buffer.data(), got / 2 * 2);
  }
  return all;
}

Samples Decode(const Bytes &file) {
  OggDecoder decoder;
  EXPECT_TRUE(decoder.Open(file));
  return DecodeAll(decoder);
}

// The files made once for the whole suite.
struct Fixtures {
  Bytes stereo = Rename(Vorbis(Sine(440, 44100, 2), "-ac 2 -page_duration 100000 -metadata AOMMENT='Hello, world'"),
                        {{"AOMMENT=", "COMMENT="}});
  Bytes mono = Vorbis(Sine(1000, 22050, 1), "-metadata comment=description");
  Bytes longComment = Rename(Vorbis(Sine(440, 8000, 0.1), "-metadata AOMMENT=" + std::string(300, 'x') + "end"),
                             {{"AOMMENT=", "COMMENT="}});
  Bytes cases = Rename(Vorbis(Sine(440, 8000, 0.1), "-metadata AOMMENT=lower -metadata BOMMENT=upper"),
                       {{"AOMMENT=", "comment="}, {"BOMMENT=", "COMMENT="}});
  Bytes blip = Vorbis(Sine(440, 44100, 0.1), "-ac 2");
  Bytes high = Vorbis(Sine(880, 44100, 0.5), "-ac 2 -serial_offset 1");
  Bytes mono44 = Vorbis(Sine(880, 44100, 0.5), "-serial_offset 2");
  Bytes stereo22 = Vorbis(Sine(880, 22050, 0.5), "-ac 2 -serial_offset 3");
};

const Fixtures &Files() {
  static const Fixtures fixtures;
  return fixtures;
}

template <typename T>
std::vector<T> Concat(const std::vector<T> &a, const std::vector<T> &b) {
  std::vector<T> c = a;
  c.insert(c.end(), b.begin(), b.end());
  return c;
}

TEST(OggFileTest, FormatAndLength) {
  struct Case {
    const char *name;
    const Bytes &file;
    int32_t channels, rate;
    int64_t frames;
  } const cases[] = {
      {"stereo", Files().stereo, 2, 44100, 88200},
      {"mono", Files().mono, 1, 22050, 22050},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OggDecoder decoder;
    ASSERT_TRUE(decoder.Open(c.file));
    EXPECT_EQ(decoder.channels(), c.channels);
    EXPECT_EQ(decoder.rate(), c.rate);
    EXPECT_EQ(decoder.totalFrames(), c.frames);
    EXPECT_EQ(DecodeAll(decoder).size(), static_cast<size_t>(c.frames * c.channels));
  }
}

TEST(OggFileTest, DecodesTheTone) {
  const Samples s = Decode(Files().mono);  // 1000 Hz for one second
  int crossings = 0;
  double power = 0;
  for (size_t i = 0; i < s.size(); i++) {
    crossings += i > 0 && (s[i - 1] < 0) != (s[i] < 0);
    power += static_cast<double>(s[i]) * s[i];
  }
  EXPECT_NEAR(crossings, 2000, 10);
  EXPECT_NEAR(std::sqrt(power / static_cast<double>(s.size())), kSinePeak / std::sqrt(2.0), kSinePeak * 0.05);

  const Samples st = Decode(Files().stereo);  // the same tone on both sides
  for (size_t i = 0; i < st.size(); i += 2) ASSERT_NEAR(st[i], st[i + 1], 64) << i;
}

TEST(OggFileTest, EndsWithAShortReadThenNothing) {
  OggDecoder decoder;
  ASSERT_TRUE(decoder.Open(Files().stereo));
  const uint32_t total = static_cast<uint32_t>(decoder.totalFrames() * 4);
  constexpr uint32_t kPiece = 10000;  // not a divisor of the length
  std::vector<uint8_t> buffer(kPiece);
  uint32_t done = 0;
  while (total - done >= kPiece) {
    ASSERT_EQ(decoder.Read(buffer.data(), kPiece), kPiece);
    done += kPiece;
  }
  std::fill(buffer.begin(), buffer.end(), 0xAA);
  ASSERT_EQ(decoder.Read(buffer.data(), kPiece), total - done);
  EXPECT_TRUE(std::all_of(buffer.begin() + (total - done), buffer.end(), [](uint8_t b) { return b == 0; }));
  for (int again = 0; again < 2; again++) {
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    EXPECT_EQ(decoder.Read(buffer.data(), kPiece), 0u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(OggFileTest, ReadsWholeFramesOnly) {
  OggDecoder decoder;
  ASSERT_TRUE(decoder.Open(Files().stereo));
  uint8_t buffer[7];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(decoder.Read(buffer, 7), 4u);
  EXPECT_EQ(buffer[4] | buffer[5] | buffer[6], 0);
  EXPECT_EQ(decoder.Read(buffer, 3), 0u);  // less than a frame is no end
  EXPECT_EQ(decoder.Read(buffer, 4), 4u);
}

TEST(OggFileTest, SeekThenReadGivesTheSamplesAtThatFrame) {
  const Samples straight = Decode(Files().stereo);
  OggDecoder decoder;
  ASSERT_TRUE(decoder.Open(Files().stereo));
  DecodeAll(decoder);  // a seek also brings a decoder back from its end
  const int64_t total = decoder.totalFrames();
  for (int64_t frame : {int64_t{12345}, int64_t{0}, int64_t{1}, total - 100, int64_t{44100}}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(decoder.SeekFrame(frame));
    Samples got(400);
    const uint32_t bytes = decoder.Read(reinterpret_cast<uint8_t *>(got.data()), 800);
    const size_t expected = std::min<size_t>(got.size(), straight.size() - static_cast<size_t>(frame) * 2);
    ASSERT_EQ(bytes, expected * 2);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(expected), straight.begin() + frame * 2));
  }
  ASSERT_TRUE(decoder.SeekFrame(total));
  uint8_t buffer[8];
  EXPECT_EQ(decoder.Read(buffer, 8), 0u);
  EXPECT_FALSE(decoder.SeekFrame(total + 1));
  EXPECT_FALSE(decoder.SeekFrame(-1));
}

TEST(OggFileTest, CommentText) {
  struct Case {
    const char *name;
    const Bytes &file;
    bool found;
    std::string text;
  } const cases[] = {
      {"plain", Files().stereo, true, "Hello, world"},
      {"cut to 255 bytes", Files().longComment, true, std::string(255, 'x')},
      {"lower case does not count", Files().cases, true, "upper"},
      {"none (ffmpeg writes DESCRIPTION)", Files().mono, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OggDecoder decoder;
    ASSERT_TRUE(decoder.Open(c.file));
    std::string text = "left over";
    EXPECT_EQ(decoder.Comment(&text), c.found);
    EXPECT_EQ(text, c.text);
  }
}

TEST(OggFileTest, ChainsPlayOnWhileTheirStreamsCan) {
  struct Case {
    const char *name;
    const Bytes &first;
    Bytes second;
    bool plays;
  } const cases[] = {
      {"same format", Files().stereo, Files().high, true},
      // libvorbisfile alone decodes nothing of such a first stream from the start.
      {"first stream on one page", Files().blip, Files().high, true},
      {"mono after stereo", Files().stereo, Files().mono44, false},
      {"22050 Hz after 44100 Hz", Files().stereo, Files().stereo22, false},
      {"an undecodable stream after", Files().stereo, Undecodable(Files().high), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes chain = Concat(c.first, c.second);
    OggDecoder decoder;
    ASSERT_TRUE(decoder.Open(chain));
    EXPECT_EQ(decoder.channels(), 2);
    EXPECT_EQ(decoder.rate(), 44100);
    const Samples first = Decode(c.first), second = c.plays ? Decode(c.second) : Samples();
    EXPECT_EQ(decoder.totalFrames(), static_cast<int64_t>(first.size() + second.size()) / 2);
    EXPECT_EQ(DecodeAll(decoder), Concat(first, second));
    // A seek near the end stays in the sound.
    ASSERT_TRUE(decoder.SeekFrame(decoder.totalFrames() - 10));
    uint8_t buffer[80];
    EXPECT_EQ(decoder.Read(buffer, sizeof buffer), 40u);
  }
}

TEST(OggFileTest, RefusedImages) {
  const std::string tone = Sine(440, 44100, 0.2);
  struct Case {
    const char *name;
    Bytes image;
  } const cases[] = {
      {"Opus", Encode(tone, "-c:a libopus -f ogg")},
      {"FLAC", Encode(tone, "-c:a flac -f ogg")},
      {"Speex", Encode(Sine(440, 16000, 0.2), "-c:a libspeex -f ogg")},
      {"six channels", Vorbis(tone, "-ac 6")},
      {"WAV", Encode(tone, "-f wav")},
      {"Vorbis after a WAV header", Concat(Encode(tone, "-f wav"), Files().stereo)},
      {"OggS then garbage", Bytes{'O', 'g', 'g', 'S', 0, 2, 9, 9, 9, 9}},
      {"empty", Bytes{}},
  };
  for (const Case &c : cases) {
    OggDecoder decoder;
    EXPECT_FALSE(decoder.Open(c.image)) << c.name;
    uint8_t buffer[4] = {1, 1, 1, 1};
    EXPECT_EQ(decoder.Read(buffer, 4), 0u) << c.name;
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0) << c.name;
  }
}

// A file cut anywhere fails to open or plays a prefix of the whole.
TEST(OggFileTest, TruncatedFilesFailOrEndEarly) {
  const Bytes &whole = Files().stereo;
  const Samples all = Decode(whole);
  const std::vector<Page> pages = Pages(whole);
  ASSERT_GT(pages.size(), 4u);
  const size_t cuts[] = {3, 27, pages[0].size - 5, pages[1].at + 30, pages[2].at - 1, pages[3].at + 100,
                         whole.size() / 2, whole.size() - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const Bytes part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    OggDecoder decoder;
    if (!decoder.Open(part)) continue;
    const Samples got = DecodeAll(decoder);
    EXPECT_LT(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  }
}

// libvorbisfile is given pages only up to the first that is damaged, out of
// place, or of another stream mixed in; whatever follows is not played.
TEST(OggFileTest, TheSoundEndsAtABadPage) {
  const Bytes &whole = Files().stereo;
  const std::vector<Page> pages = Pages(whole);
  const size_t bad = 6;
  const auto at = whole.begin() + static_cast<ptrdiff_t>(pages[bad].at);
  const Samples before = Decode(Bytes(whole.begin(), at));
  const Page foreign = Pages(Files().high).back();  // a page of sound
  const auto foreignAt = Files().high.begin() + static_cast<ptrdiff_t>(foreign.at);
  struct Case {
    const char *name;
    Bytes file;
  } cases[] = {
      {"damaged", whole},
      {"junk before it", Concat(Concat(Bytes(whole.begin(), at), Bytes(100, 'x')), Bytes(at, whole.end()))},
      {"another stream's page", Concat(Concat(Bytes(whole.begin(), at), Bytes(foreignAt, foreignAt + foreign.size)),
                                       Bytes(at, whole.end()))},
  };
  cases[0].file[pages[bad].at + pages[bad].size - 1] ^= 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OggDecoder decoder;
    ASSERT_TRUE(decoder.Open(c.file));
    EXPECT_EQ(DecodeAll(decoder), before);
  }
}

// Pages that only continue a lost packet make ov_read report a hole each:
// a few are skipped, a long run ends the sound.
TEST(OggFileTest, ARunOfHolesEndsTheSound) {
  const Bytes &whole = Files().stereo;
  const std::vector<Page> pages = Pages(whole);
  const size_t keep = 5;
  const Bytes head(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(pages[keep].at));
  const Samples before = Decode(head);
  for (int holes : {10, 40}) {
    SCOPED_TRACE(holes);
    Bytes file = head;
    for (int i = 0; i < holes; i++) {
      const size_t at = file.size();
      file.insert(file.end(), whole.begin() + static_cast<ptrdiff_t>(pages[keep].at),
                  whole.begin() + static_cast<ptrdiff_t>(pages[keep].at) + 27);
      file[at + 5] = 1;                                   // continues a packet
      std::fill_n(file.begin() + at + 6, 8, 0xFF);        // that ends on no page
      file[at + 18] = static_cast<uint8_t>(100 + 2 * i);  // and the sequence skips one
      file[at + 26] = 1;
      file.push_back(255);
      file.insert(file.end(), 255, 0);
      Seal(file, {at, 27 + 1 + 255});
    }
    file.insert(file.end(), whole.begin() + static_cast<ptrdiff_t>(pages[keep].at), whole.end());
    OggDecoder decoder;
    ASSERT_TRUE(decoder.Open(file));
    const Samples got = DecodeAll(decoder);
    if (holes < 16) {
      EXPECT_GT(got.size(), before.size() + 44100);
      continue;
    }
    EXPECT_EQ(got.size(), before.size());
    // An end stays until a seek, though sound follows the holes.
    uint8_t buffer[4096];
    EXPECT_EQ(decoder.Read(buffer, sizeof buffer), 0u);
    ASSERT_TRUE(decoder.SeekFrame(0));
    EXPECT_EQ(decoder.Read(buffer, sizeof buffer), sizeof buffer);
  }
}

}  // namespace
