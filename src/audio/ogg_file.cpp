// The Ogg Vorbis decoder: libvorbisfile reads the file image through memory
// callbacks that behave like a file bounded by the image. It is shown only
// the pages and logical streams that it handles safely, and every loop over
// its results has an end, however broken the file is.
#include "audio/ogg_file.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Negative results of ov_read in a row (holes, bad links) before the read
// gives up: a stream thread must not spin on a file that never decodes.
constexpr int kMaxFailures = 16;
constexpr size_t kMaxCommentBytes = 255;
constexpr char kCommentTag[] = "COMMENT=";
constexpr size_t kCommentTagBytes = sizeof kCommentTag - 1;

constexpr size_t kPageHeaderBytes = 27;  // then a byte per segment, then the body
constexpr uint8_t kBeginsStream = 2;     // header flag

constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; bit++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}();

uint32_t Word32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The leading run of whole, sound pages: each starts where the one before
// ended, has its checksum right, and belongs to the logical stream of the
// one before unless it begins a new one. libvorbisfile is given only this
// run: past damage or junk it searches for pages, and where another
// stream's pages are mixed in, a seek can make libogg move a negative byte
// count.
size_t SoundPages(std::span<const uint8_t> image) {
  size_t at = 0;
  for (uint32_t serial = 0; image.size() - at >= kPageHeaderBytes;) {
    const uint8_t *header = image.data() + at;
    const size_t segments = header[26];
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0 || image.size() - at < kPageHeaderBytes + segments) break;
    size_t size = kPageHeaderBytes + segments;
    for (size_t i = 0; i < segments; i++) size += header[kPageHeaderBytes + i];
    if (image.size() - at < size || OggPageChecksum(image.subspan(at, size)) != Word32(header + 22)) break;
    const uint32_t pageSerial = Word32(header + 14);
    if ((at == 0 || pageSerial != serial) && (header[5] & kBeginsStream) == 0) break;
    serial = pageSerial;
    at += size;
  }
  return at;
}

// The data source of the callbacks: a file that is the image.
struct MemoryFile {
  std::span<const uint8_t> image;
  size_t cursor = 0;
};

size_t ReadImage(void *ptr, size_t size, size_t count, void *source) {
  MemoryFile &s = *static_cast<MemoryFile *>(source);
  const size_t left = s.image.size() - s.cursor;
  if (size == 0) return 0;
  const size_t bytes = count > left / size ? left : size * count;
  std::memcpy(ptr, s.image.data() + s.cursor, bytes);
  s.cursor += bytes;
  return bytes / size;
}

int SeekImage(void *source, ogg_int64_t offset, int whence) {
  MemoryFile &s = *static_cast<MemoryFile *>(source);
  const int64_t size = static_cast<int64_t>(s.image.size());
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(s.cursor); break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  // Compared before adding, so no offset can overflow.
  if (offset < -base || offset > size - base) return -1;
  s.cursor = static_cast<size_t>(base + offset);
  return 0;
}

int CloseImage(void *) { return 0; }

long TellImage(void *source) { return static_cast<long>(static_cast<MemoryFile *>(source)->cursor); }

const ov_callbacks kCallbacks{ReadImage, SeekImage, CloseImage, TellImage};

// One or two channels, as the channels' buffers hold, at a rate that fits.
bool Playable(const vorbis_info *info) {
  return info != nullptr && info->channels >= 1 && info->channels <= 2 && info->rate <= INT32_MAX;
}

bool SameFormat(const vorbis_info &a, const vorbis_info &b) { return a.channels == b.channels && a.rate == b.rate; }

}  // namespace

struct OggStream {
  explicit OggStream(std::span<const uint8_t> image) : source{image} {}
  ~OggStream() {
    if (open) ov_clear(&file);
  }

  MemoryFile source;
  OggVorbis_File file{};
  bool open = false;
  bool ended = false;
};

namespace {

// Null when libvorbisfile refuses the image (it has then cleared its state).
std::unique_ptr<OggStream> OpenStream(std::span<const uint8_t> image) {
  auto stream = std::make_unique<OggStream>(image);
  if (ov_open_callbacks(&stream->source, &stream->file, nullptr, 0, kCallbacks) < 0) return nullptr;
  stream->open = true;
  return stream;
}

struct Chain {
  int streams;     // the leading ones that play
  int64_t frames;  // theirs, saturated
};

// The leading streams of a chain that keep the first one's format, hold
// sound and can be sought into. Seeking into a stream sets up its decoding;
// one that fails there must be left alone, as libvorbis, asked again after
// a failed set-up, decodes with half-built codebooks and divides by zero.
Chain PlayableStreams(OggVorbis_File *file) {
  const vorbis_info *first = ov_info(file, 0);
  const int streams = static_cast<int>(ov_streams(file));
  Chain chain{0, 0};
  for (; chain.streams < streams; chain.streams++) {
    const vorbis_info *info = ov_info(file, chain.streams);
    const int64_t frames = ov_pcm_total(file, chain.streams);
    if (info == nullptr || !SameFormat(*info, *first) || frames <= 0 || ov_pcm_seek(file, chain.frames) != 0) break;
    chain.frames = frames > INT64_MAX - chain.frames ? INT64_MAX : chain.frames + frames;
  }
  return chain;
}

}  // namespace

OggDecoder::OggDecoder() = default;
OggDecoder::~OggDecoder() = default;

void OggDecoder::Close() {
  stream_.reset();
  channels_ = rate_ = 0;
  totalFrames_ = 0;
  comment_.reset();
}

uint32_t OggPageChecksum(std::span<const uint8_t> page) {
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); i++) {
    const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
    crc = crc << 8 ^ kCrcTable[(crc >> 24) ^ byte];
  }
  return crc;
}

bool OggDecoder::Open(std::span<const uint8_t> whole) {
  Close();
  const std::span<const uint8_t> image = whole.first(SoundPages(whole));
  if (image.empty()) return false;
  std::unique_ptr<OggStream> stream = OpenStream(image);
  if (stream == nullptr) return false;
  if (!Playable(ov_info(&stream->file, 0))) return false;
  // The image is opened again up to the first stream that does not play, so
  // the decoder never enters it.
  Chain chain = PlayableStreams(&stream->file);
  if (chain.streams == 0) return false;
  if (chain.streams < ov_streams(&stream->file)) {
    const int64_t end = stream->file.offsets[chain.streams];
    if (end <= 0 || end > static_cast<int64_t>(image.size())) return false;
    stream = OpenStream(image.first(static_cast<size_t>(end)));
    if (stream == nullptr) return false;
    chain = PlayableStreams(&stream->file);
    if (chain.streams != ov_streams(&stream->file)) return false;
  }
  OggVorbis_File *file = &stream->file;
  // Back to the start. Just opened, libvorbisfile would decode nothing of a
  // chain's first stream whose sound lies on one page.
  if (ov_pcm_seek(file, 0) != 0) return false;

  if (const vorbis_comment *comments = ov_comment(file, 0)) {
    for (int i = 0; i < comments->comments; i++) {
      const char *text = comments->user_comments[i];
      const size_t bytes = static_cast<size_t>(comments->comment_lengths[i]);
      if (bytes < kCommentTagBytes || std::memcmp(text, kCommentTag, kCommentTagBytes) != 0) continue;
      const char *value = text + kCommentTagBytes;
      comment_.emplace(value, strnlen(value, std::min(bytes - kCommentTagBytes, kMaxCommentBytes)));
      break;
    }
  }

  channels_ = ov_info(file, 0)->channels;
  rate_ = static_cast<int32_t>(ov_info(file, 0)->rate);
  totalFrames_ = chain.frames;
  stream_ = std::move(stream);
  return true;
}

uint32_t OggDecoder::Read(uint8_t *dest, uint32_t len) {
  uint32_t done = 0;
  if (stream_ != nullptr && !stream_->ended) {
    const uint32_t frameBytes = static_cast<uint32_t>(channels_) * 2;
    const uint32_t whole = len / frameBytes * frameBytes;
    for (int failures = 0; done < whole;) {
      const long got = ov_read(&stream_->file, reinterpret_cast<char *>(dest + done),
                               static_cast<int>(std::min<uint32_t>(whole - done, INT_MAX)), 0, 2, 1, nullptr);
      if (got < 0 && ++failures < kMaxFailures) continue;
      if (got <= 0) {
        stream_->ended = true;
        break;
      }
      failures = 0;
      done += static_cast<uint32_t>(got);
    }
  }
  std::memset(dest + done, 0, len - done);
  return done;
}

bool OggDecoder::SeekFrame(int64_t frame) {
  if (stream_ == nullptr || frame < 0 || frame > totalFrames_) return false;
  stream_->ended = ov_pcm_seek(&stream_->file, frame) != 0;
  return !stream_->ended;
}

bool OggDecoder::Comment(std::string *text) const {
  *text = comment_.value_or(std::string());
  return comment_.has_value();
}
