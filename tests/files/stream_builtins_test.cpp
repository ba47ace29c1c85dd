// The stream built-ins, called as scripts call them: text and binary modes,
// lines, positions, mode strings and the stream tokens.
#include "file_system_fixture.h"

namespace {

// The all-ones result that fputs, fseek, fclose and ftell give on failure; through Tell, ftell's
// failure reads as -1.
constexpr uint32_t kFailed = 0xFFFFFFFF;

class StreamTest : public FileSystemTest {
 protected:
  // Returns the stream token, or 0 when the file or mode is refused.
  uint32_t Open(const std::string &name, const std::string &mode) {
    return CallBuiltin(BI_fopen, {Str(name), Str(mode)});
  }
  // The text comes before the stream, as in C's fputs. Here 0 means success and kFailed means
  // refusal.
  uint32_t Puts(uint32_t stream, const std::string &text) { return CallBuiltin(BI_fputs, {Str(text), stream}); }
  // What fread delivers when n bytes are asked, one byte per element.
  std::string Read(uint32_t stream, uint32_t n) {
    // One spare byte is allocated past n. Only the got bytes that fread reports are returned; with
    // one-byte elements its element count is a byte count.
    uint32_t buffer = Block(n + 1);
    uint32_t got = CallBuiltin(BI_fread, {buffer, 1, n, stream});
    return Bytes(buffer, got);
  }
  // fgets with a buffer of size bytes; "<0>" when it gives 0.
  std::string Gets(uint32_t stream, int32_t size) {
    // At least one byte is allocated, so sizes of 0 and below still pass a valid buffer to fgets.
    uint32_t buffer = Block(static_cast<uint32_t>(size > 0 ? size : 1));
    uint32_t result = CallBuiltin(BI_fgets, {buffer, static_cast<uint32_t>(size), stream});
    if (result == 0) return "<0>";
    // On success fgets returns the buffer's own address, as C's fgets does.
    EXPECT_EQ(result, buffer);
    return Text(buffer);
  }
  // The result is signed, so a refused stream reads as -1.
  int32_t Tell(uint32_t stream) { return static_cast<int32_t>(CallBuiltin(BI_ftell, {stream})); }
  // Origins 0, 1 and 2 count from the start, the current position and the end; a result of 0 means
  // the seek was done.
  uint32_t Seek(uint32_t stream, int32_t offset, int32_t origin) {
    return CallBuiltin(BI_fseek, {stream, static_cast<uint32_t>(offset), static_cast<uint32_t>(origin)});
  }
  uint32_t Close(uint32_t stream) { return CallBuiltin(BI_fclose, {stream}); }
};

TEST_F(StreamTest, TextModeTranslatesLineEndingsBinaryModeDoesNot) {
  uint32_t out = Open("text.txt", "w");
  ASSERT_NE(out, 0u);
  // Each LF becomes CR LF on the way out, while the lone CR is written as it is, so six characters
  // make eight bytes.
  EXPECT_EQ(Puts(out, "a\nb\rc\n"), 0u);
  EXPECT_EQ(Tell(out), 8);  // positions count the bytes in the file
  EXPECT_EQ(Close(out), 0u);
  EXPECT_EQ(Contents("text.txt"), "a\r\nb\rc\r\n");

  uint32_t text = Open("text.txt", "r");
  EXPECT_EQ(Read(text, 3), "a\nb");
  // Reading "a\nb" used up the four file bytes "a\r\nb".
  EXPECT_EQ(Tell(text), 4);
  EXPECT_EQ(Read(text, 100), "\rc\n");  // a lone CR stays
  Close(text);
  uint32_t binary = Open("text.txt", "rb");
  EXPECT_EQ(Read(binary, 100), "a\r\nb\rc\r\n");
  Close(binary);

  out = Open("binary.bin", "wb");
  Puts(out, "x\ny\r\n");
  Close(out);
  EXPECT_EQ(Contents("binary.bin"), "x\ny\r\n");
}

TEST_F(StreamTest, CrLfAcrossTheBufferBoundaryIsOneLineFeed) {
  // The CR is the file's 4096th byte and its LF the 4097th, so the pair falls on either side of
  // 4096.
  PutFile("long.txt", std::string(4095, '.') + "\r\nz");
  uint32_t in = Open("long.txt", "rt");
  EXPECT_EQ(Read(in, 4096), std::string(4095, '.') + "\n");
  // 4095 dots plus the folded pair took 4097 bytes from the file.
  EXPECT_EQ(Tell(in), 4097);
  EXPECT_EQ(Read(in, 10), "z");
  Close(in);
}

TEST_F(StreamTest, FgetsSplitsLinesAndStoresAtMostSizeMinusOne) {
  PutFile("lines.txt", "first\r\nsecond\nlast");
  uint32_t in = Open("lines.txt", "r");
  // A buffer of 4 holds three characters and the terminator; the rest of the line waits for the
  // next call.
  EXPECT_EQ(Gets(in, 4), "fir");
  EXPECT_EQ(Gets(in, 1), "");  // room for the terminator only
  // The CR LF comes back as one LF.
  EXPECT_EQ(Gets(in, 100), "st\n");
  // 7 is the length of "first\r\n" in the file.
  EXPECT_EQ(Tell(in), 7);
  // "second\n" is seven characters, so a buffer of 8 fits it exactly.
  EXPECT_EQ(Gets(in, 8), "second\n");
  // The last line has no line feed and ends where the file ends.
  EXPECT_EQ(Gets(in, 100), "last");
  EXPECT_EQ(Gets(in, 100), "<0>");  // at the end
  // A size of 0 leaves no room even for the terminator, so fgets gives 0.
  EXPECT_EQ(Gets(in, 0), "<0>");
  Close(in);
}

TEST_F(StreamTest, SeekAndTell) {
  PutFile("digits.bin", "0123456789");
  uint32_t in = Open("digits.bin", "r+b");
  EXPECT_EQ(Seek(in, 3, 0), 0u);
  // Reading two bytes from 3 leaves the position at 5, and +1 from there gives 6.
  EXPECT_EQ(Read(in, 2), "34");
  EXPECT_EQ(Seek(in, 1, 1), 0u);
  EXPECT_EQ(Tell(in), 6);
  EXPECT_EQ(Seek(in, -2, 2), 0u);
  // -2 from the end of ten bytes is 8, so only two of the five bytes asked for are left.
  EXPECT_EQ(Read(in, 5), "89");
  EXPECT_NE(Seek(in, -11, 2), 0u);  // before the start: refused, position kept
  EXPECT_EQ(Tell(in), 10);
  // 3 is not an origin, so the seek is refused.
  EXPECT_NE(Seek(in, 0, 3), 0u);
  // Writing right after reading lands at the position, and reading after writing follows it.
  Seek(in, 2, 0);
  EXPECT_EQ(Read(in, 1), "2");
  Puts(in, "ab");
  // The read left the position at 3, so "ab" overwrites bytes 3 and 4.
  EXPECT_EQ(Tell(in), 5);
  EXPECT_EQ(Read(in, 2), "56");
  EXPECT_EQ(Seek(in, 12, 0), 0u);  // past the end is allowed; a write there fills the gap
  Puts(in, "!");
  Close(in);
  // Bytes 10 and 11 fill the gap with zeros before the "!" at 12.
  EXPECT_EQ(Contents("digits.bin"), std::string("012ab56789\0\0!", 13));
}

TEST_F(StreamTest, LargeBinaryTransfersKeepTheirPlace) {
  std::string data;
  // The letters a to z repeat, so the byte at every offset is known.
  for (int i = 0; i < 10000; i++) data += static_cast<char>('a' + i % 26);
  uint32_t out = Open("large.bin", "wb");
  EXPECT_EQ(Puts(out, "12"), 0u);
  // fwrite counts whole elements; with a size of 1 that is 10000, the byte count.
  EXPECT_EQ(CallBuiltin(BI_fwrite, {Str(data), 1, 10000, out}), 10000u);
  EXPECT_EQ(Puts(out, "34"), 0u);
  // 2 + 10000 + 2 bytes have been written.
  EXPECT_EQ(Tell(out), 10004);
  Close(out);
  EXPECT_EQ(Contents("large.bin"), "12" + data + "34");

  uint32_t in = Open("large.bin", "rb");
  EXPECT_EQ(Read(in, 3), "12a");
  // The read starts at data[1], after the "12" and the first letter.
  EXPECT_EQ(Read(in, 9000), data.substr(1, 9000));
  EXPECT_EQ(Tell(in), 9003);
  // Only 999 letters and the "34" are left of the 5000 bytes asked for.
  EXPECT_EQ(Read(in, 5000), data.substr(9001) + "34");
  Close(in);
}

TEST_F(StreamTest, AppendWritesAtTheEndWhereverTheStreamWas) {
  PutFile("log.txt", "one\r\n");
  uint32_t out = Open("log.txt", "a+");
  // a+ also reads, from the start of the file.
  EXPECT_EQ(Read(out, 3), "one");
  Seek(out, 0, 0);
  Puts(out, "two\n");
  // The write went to the end whatever the seek said: "two\n" becomes five bytes after the first
  // five, so the position is 10.
  EXPECT_EQ(Tell(out), 10);
  Close(out);
  EXPECT_EQ(Contents("log.txt"), "one\r\ntwo\r\n");
}

TEST_F(StreamTest, ModeStringsAsTheCLibraryReadsThem) {
  PutFile("file", "data");
  // The cases show that the first letter must be a lowercase r, w or a. After it may come at most
  // one '+' and at most one of b or t, in either order, and the letters c and n are also accepted;
  // z or a repeated letter is refused.
  const struct {
    const char *mode;
    bool opens;
  } cases[] = {
      {"r", true},   {"rb", true},  {"rt", true},   {"r+", true},   {"r+b", true},  {"rb+", true}, {"w", true},
      {"wb", true},  {"a", true},   {"a+t", true},  {"wc", true},   {"rn", true},   {"", false},   {"x", false},
      {"br", false}, {"rr", false}, {"rbt", false}, {"r++", false}, {"rbb", false}, {"wz", false}, {"R", false},
  };
  for (const auto &c : cases) {
    uint32_t stream = Open("file", c.mode);
    EXPECT_EQ(stream != 0, c.opens) << "mode \"" << c.mode << "\"";
    if (stream != 0) Close(stream);
  }
  // Reading modes do not create a file, so a missing one is refused with or without '+'.
  EXPECT_EQ(Open("missing", "r"), 0u);
  EXPECT_EQ(Open("missing", "r+"), 0u);
  EXPECT_EQ(Open(".", "r"), 0u);  // a folder is no stream
}

TEST_F(StreamTest, StreamsDoOnlyWhatTheirModeAllows) {
  PutFile("file", "data");
  uint32_t reader = Open("file", "rb");
  // A read-only stream refuses fputs with kFailed and fwrite with 0 elements.
  EXPECT_EQ(Puts(reader, "x"), kFailed);
  uint32_t buffer = Block(4);
  EXPECT_EQ(CallBuiltin(BI_fwrite, {buffer, 1, 4, reader}), 0u);
  Close(reader);
  uint32_t writer = Open("file", "wb");
  // A write-only stream reads nothing, and "wb" has already emptied the file.
  EXPECT_EQ(Read(writer, 4), "");
  Close(writer);
  EXPECT_EQ(Contents("file"), "");
  // A read-only file opens for reading only.
  CallBuiltin(BI_file_setattr, {Str("file"), 0x01});
  // Modes that would write are now refused, while "r" still opens.
  EXPECT_EQ(Open("file", "a"), 0u);
  EXPECT_EQ(Open("file", "r+"), 0u);
  uint32_t again = Open("file", "r");
  EXPECT_NE(again, 0u);
  Close(again);
}

TEST_F(StreamTest, FreadAndFwriteCountWholeElements) {
  PutFile("ten.bin", "0123456789");
  uint32_t in = Open("ten.bin", "rb");
  uint32_t buffer = Block(16);
  // The elements are four bytes, three are asked for and the file holds ten bytes: two whole
  // elements count, yet the buffer shows all ten bytes, including the two of the partial third.
  EXPECT_EQ(CallBuiltin(BI_fread, {buffer, 4, 3, in}), 2u);
  EXPECT_EQ(Bytes(buffer, 10), "0123456789");
  Seek(in, 0, 0);
  EXPECT_EQ(CallBuiltin(BI_fread, {buffer, 0x10000, 0x10000, in}), 0u);  // 2^32 bytes: too many
  EXPECT_EQ(CallBuiltin(BI_fread, {0x100, 1, 4, in}), 0u);               // not script memory
  Close(in);

  uint32_t out = Open("out.bin", "wb");
  // Two elements of three bytes write all six.
  EXPECT_EQ(CallBuiltin(BI_fwrite, {Str("abcdef"), 3, 2, out}), 2u);
  EXPECT_EQ(CallBuiltin(BI_fwrite, {0x100, 1, 4, out}), 0u);
  Close(out);
  EXPECT_EQ(Contents("out.bin"), "abcdef");
}

TEST_F(StreamTest, ForgedAndClosedTokensAreRefused) {
  PutFile("file", "data\n");
  uint32_t stream = Open("file", "r");
  ASSERT_NE(stream, 0u);
  uint32_t buffer = Block(8);
  // Zero, one, the all-ones value and tokens one step off the real one are all refused, and the
  // real stream still closes normally afterwards.
  for (uint32_t forged : {0u, 1u, stream ^ 0x400u, stream + 1, kFailed}) {
    EXPECT_EQ(CallBuiltin(BI_fread, {buffer, 1, 4, forged}), 0u) << forged;
    EXPECT_EQ(CallBuiltin(BI_ftell, {forged}), kFailed) << forged;
  }
  EXPECT_EQ(Close(stream), 0u);
  // A second close refuses the token, which is no longer valid.
  EXPECT_EQ(Close(stream), kFailed);
  // After the close, each call answers with its own failure value: 0 elements or a null buffer,
  // kFailed, or -1 from Tell.
  EXPECT_EQ(CallBuiltin(BI_fread, {buffer, 1, 4, stream}), 0u);
  EXPECT_EQ(CallBuiltin(BI_fgets, {buffer, 8, stream}), 0u);
  EXPECT_EQ(CallBuiltin(BI_fputs, {Str("x"), stream}), kFailed);
  EXPECT_EQ(CallBuiltin(BI_fwrite, {buffer, 1, 1, stream}), 0u);
  EXPECT_EQ(Seek(stream, 0, 0), kFailed);
  EXPECT_EQ(Tell(stream), -1);
  // A new stream in the same slot does not revive the old token.
  uint32_t again = Open("file", "r");
  EXPECT_NE(again, stream);
  EXPECT_EQ(Tell(stream), -1);
  EXPECT_EQ(Tell(again), 0);
  Close(again);
}

}  // namespace
