// LZW coder of pack files: the hashing encoder and a decoder that copies
// each string from where it already stands in the output.
#include "files/lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kEnd = 256;
constexpr uint32_t kWiden = 257;
constexpr uint32_t kClear = 258;
constexpr uint32_t kFirstEntry = 259;
constexpr uint32_t kLastEntry = 32767;
constexpr unsigned kStartWidth = 9;
constexpr unsigned kMaxWidth = 15;
constexpr uint32_t kStartLimit = 511;

// --- Encoder -----------------------------------------------------------------

constexpr uint32_t kHashSize = 35023;
constexpr uint32_t kEmptyKey = UINT32_MAX;

// The key packs prefix and byte, so one compare tells a match, and the empty
// marker can never be a real key (prefixes stay below 32768).
struct Slot {
  uint32_t key;
  uint32_t code;
};

class BitWriter {
 public:
  explicit BitWriter(size_t expectedBytes) { bytes_.resize(std::max<size_t>(expectedBytes, 64)); }

  void Put(uint32_t code, unsigned width) {
    acc_ = (acc_ << width) | code;
    bits_ += width;
    if (bits_ >= 32) {
      bits_ -= 32;
      if (used_ + 4 > bytes_.size()) bytes_.resize(bytes_.size() * 2);
      const uint32_t word = static_cast<uint32_t>(acc_ >> bits_);
      bytes_[used_] = static_cast<uint8_t>(word >> 24);
      bytes_[used_ + 1] = static_cast<uint8_t>(word >> 16);
      bytes_[used_ + 2] = static_cast<uint8_t>(word >> 8);
      bytes_[used_ + 3] = static_cast<uint8_t>(word);
      used_ += 4;
    }
  }

  // The last byte is padded with zero bits.
  std::vector<uint8_t> Finish() {
    bytes_.resize(used_ + 4);
    while (bits_ >= 8) {
      bits_ -= 8;
      bytes_[used_++] = static_cast<uint8_t>(acc_ >> bits_);
    }
    if (bits_ > 0) bytes_[used_++] = static_cast<uint8_t>(acc_ << (8 - bits_));
    bytes_.resize(used_);
    if (bytes_.capacity() > 2 * used_) bytes_.shrink_to_fit();
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  uint64_t acc_ = 0;  // only the low bits_ bits are pending
  unsigned bits_ = 0;
};

// --- Decoder -----------------------------------------------------------------

uint64_t LoadBigEndian64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// Holds 56 to 63 unread bits at the top of a 64-bit word after each refill,
// enough for any code.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> stream) : next_(stream.data()), end_(next_ + stream.size()) {}

  // False when fewer than width bits are left: the stream has ended.
  bool Read(unsigned width, uint32_t &code) {
    if (end_ - next_ >= 8) {
      acc_ |= LoadBigEndian64(next_) >> bits_;
      next_ += (63 - bits_) >> 3;
      bits_ |= 56;
    } else {
      while (bits_ <= 56 && next_ < end_) {
        acc_ |= uint64_t{*next_++} << (56 - bits_);
        bits_ += 8;
      }
      if (bits_ < width) return false;
    }
    code = static_cast<uint32_t>(acc_ >> (64 - width));
    acc_ <<= width;
    bits_ -= width;
    return true;
  }

 private:
  const uint8_t *next_;
  const uint8_t *end_;
  uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

// Copies n bytes that end at or before dst in 16-byte steps, writing up to 15
// bytes past dst + n; the caller checked there is room for that.
inline void ChunkCopy(uint8_t *dst, const uint8_t *src, size_t n) {
  size_t done = 0;
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, src + done, 16);
    std::memcpy(dst + done, chunk, 16);
    done += 16;
  } while (done < n);
}

// Where the strings of codes 0-255 are copied from; the tail lets a chunk
// copy read 16 bytes from any of them.
constexpr auto kByteStrings = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (size_t i = 0; i < 256; i++) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();

}  // namespace

std::vector<uint8_t> PackHeader(uint32_t size) {
  std::vector<uint8_t> header;
  for (uint32_t value : {kPackSignature, size})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(value >> shift));
  return header;
}

std::vector<uint8_t> LzwEncode(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  // Typical data packs to about half; the writer grows if not.
  BitWriter writer(data.size() / 2);
  std::unique_ptr<Slot[]> table(new Slot[kHashSize]);
  const auto clear = [&] { std::fill_n(table.get(), kHashSize, Slot{kEmptyKey, 0}); };
  clear();

  uint32_t next = kFirstEntry;
  unsigned width = kStartWidth;
  uint32_t limit = kStartLimit;
  uint32_t w = data[0];
  for (size_t i = 1; i < data.size(); i++) {
    const uint32_t c = data[i];
    const uint32_t key = (w << 8) | c;
    uint32_t index = (c << 7) ^ w;
    const uint32_t step = index == 0 ? 1 : kHashSize - index;
    while (table[index].key != key && table[index].key != kEmptyKey) {
      index = index >= step ? index - step : index + kHashSize - step;
    }
    if (table[index].key == key) {
      w = table[index].code;
      continue;
    }
    table[index] = Slot{key, next++};
    writer.Put(w, width);
    if (next > kLastEntry) {
      writer.Put(kClear, width);
      clear();
      next = kFirstEntry;
      width = kStartWidth;
      limit = kStartLimit;
    } else if (next > limit) {
      writer.Put(kWiden, width);
      width++;
      limit = limit * 2 + 1;
    }
    w = c;
  }
  writer.Put(w, width);
  writer.Put(kEnd, width);
  return writer.Finish();
}

// Every entry's string already stands in the output: entry (p, f) was made
// when the code after p was expanded, and that code's string starts with f
// right behind p's string. So an entry is where it stands and its length,
// and expanding any code is one copy, bytes included.
bool LzwDecode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  BitReader reader(stream);
  uint8_t *const dst = out.data();
  const size_t size = out.size();
  // A stream of n bits has at most n / 9 codes, so a short one needs few entries.
  const uint64_t maxCodes = stream.size() / 9 * 8 + stream.size() % 9 * 8 / 9;
  const uint32_t tableSize = static_cast<uint32_t>(std::min<uint64_t>(kLastEntry + 1, kFirstEntry + maxCodes));
  std::unique_ptr<const uint8_t *[]> from(new const uint8_t *[tableSize]);
  std::unique_ptr<uint16_t[]> length(new uint16_t[tableSize]);  // entries stay below 32512 bytes
  for (uint32_t c = 0; c < 256; c++) {
    from[c] = &kByteStrings[c];
    length[c] = 1;
  }

  // Right after a start or a clear the next entry is 258, so a code above it
  // is refused like any code past the next entry; the first byte's entry
  // lands on 258, which is never looked up.
  constexpr uint32_t kFresh = kClear;
  uint32_t next = kFresh;
  unsigned width = kStartWidth;
  const uint8_t *prev = dst;
  uint32_t prevLength = 0;
  size_t pos = 0;
  size_t dirtyEnd = 0;  // end of the bytes the last chunk copy wrote
  uint32_t c;
  while (reader.Read(width, c)) {
    uint32_t n;
    if (c < next) {
      if (c - kEnd < kFirstEntry - kEnd) {
        if (c == kEnd) break;
        if (next == kFresh) return false;
        if (c == kWiden) {
          if (width == kMaxWidth) return false;
          width++;
        } else {
          next = kFresh;
          width = kStartWidth;
        }
        continue;
      }
      n = length[c];
      if (n > size - pos || next >= tableSize) return false;
      if (size - pos >= n + 16) {
        ChunkCopy(dst + pos, from[c], n);
        dirtyEnd = pos + (n + 15) / 16 * 16;
      } else {
        std::memcpy(dst + pos, from[c], n);
      }
    } else if (c == next && next != kFresh) {
      // The string of the previous code and its own first byte, which is
      // not written yet: copy the rest first.
      n = prevLength + 1;
      if (n > size - pos || next >= tableSize) return false;
      if (size - pos >= n + 16) {
        ChunkCopy(dst + pos, prev, prevLength);
        dirtyEnd = pos + (prevLength + 15) / 16 * 16;
      } else {
        std::memcpy(dst + pos, prev, prevLength);
      }
      dst[pos + prevLength] = *prev;
    } else {
      return false;
    }
    // tableSize never stops a stream that keeps below entry 32768.
    from[next] = prev;
    length[next] = static_cast<uint16_t>(prevLength + 1);
    next++;
    prev = dst + pos;
    prevLength = n;
    pos += n;
  }
  // Chunk copies may have run past the last byte written; the caller gave
  // zeros there.
  if (dirtyEnd > pos) std::memset(dst + pos, 0, dirtyEnd - pos);
  return true;
}

// Between clears the k-th code expands to at most k bytes, by induction: the
// first is a byte; the entry made at code j is the previous code's string and
// one byte, so at most j bytes; code k names a byte, an entry made at an
// earlier code (under k bytes) or the entry being made (at most k bytes).
// Control codes give nothing and every code takes at least 9 bits, so c codes
// give at most 1 + 2 + ... + c bytes, however clears split them.
uint64_t LzwExpansionLimit(uint64_t streamBytes) {
  const uint64_t codes = streamBytes / 9 * 8 + streamBytes % 9 * 8 / 9;
  const uint64_t half = codes % 2 == 0 ? codes / 2 : (codes + 1) / 2;
  const uint64_t other = codes % 2 == 0 ? codes + 1 : codes;
  if (half != 0 && other > UINT64_MAX / half) return UINT64_MAX;
  return half * other;
}
