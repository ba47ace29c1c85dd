// fopen, fclose, fread, fwrite, fseek, ftell, fgets and fputs on the
// stream table. Data moves between a stream and script memory through host
// buffers, so only the bytes actually read must lie in script memory, as on
// the original host where a buffer larger than the file's rest was fine.
#include <algorithm>
#include <cstring>
#include <limits>

#include "files/directory_search.h"
#include "files/file_system_builtins.h"
#include "files/handle_table.h"
#include "files/stream.h"
#include "platform/file_system.h"
#include "platform/path_resolver.h"
#include "vm/builtins.h"

namespace {

// Most bytes fread holds in its host buffer at once.
constexpr size_t kChunk = 65536;
// -1 as an unsigned value, the failure answer of fclose, fseek, ftell and fputs.
constexpr uint32_t kFailed = static_cast<uint32_t>(-1);

HandleTable<Stream> g_streams;

// The byte count of size * count elements; false past 32 bits.
bool Total(uint32_t size, uint32_t count, uint32_t *total) {
  // Size 65536 and count 65537 give 4295032832, past 32 bits, so false, with *total left holding
  // only the low bits.
  uint64_t bytes = uint64_t{size} * count;
  *total = static_cast<uint32_t>(bytes);
  return bytes <= std::numeric_limits<uint32_t>::max();
}

uint32_t Fopen(BuiltinArgs args) {
  std::string_view name, modeText;
  StreamMode mode;
  if (!ArenaString(args.word(0), &name) || !ArenaString(args.word(1), &modeText) || !ParseStreamMode(modeText, &mode))
    return 0;
  std::string path = ResolvePath(name);
  // A writing mode on a read-only file fails before anything is opened.
  if (mode.access.write && IsReadOnlyFile(path)) return 0;
  std::unique_ptr<Stream> stream = Stream::Open(path, mode);
  if (stream == nullptr) return 0;
  // Only modes that may create the file forget its folder.
  if (mode.access.create) ForgetFolder(HostFolderOf(path));
  return g_streams.Add(std::move(stream));
}

uint32_t Fclose(BuiltinArgs args) {
  // The stream leaves the table even when closing fails; an unknown handle answers -1.
  std::unique_ptr<Stream> stream = g_streams.Remove(args.word(0));
  return stream != nullptr && stream->Close() ? 0 : kFailed;
}

uint32_t Fread(BuiltinArgs args) {
  uint32_t buffer = args.word(0), size = args.word(1), total;
  Stream *stream = g_streams.Find(args.word(3));
  if (stream == nullptr || size == 0 || !Total(size, args.word(2), &total)) return 0;
  std::vector<uint8_t> chunk(std::min<size_t>(total, kChunk));
  uint32_t done = 0;
  while (done < total) {
    size_t want = std::min<size_t>(total - done, chunk.size());
    size_t got = stream->Read(chunk.data(), want);
    // Only the bytes actually read must lie in script memory; a buffer that runs out stops the
    // loop with the earlier chunks kept.
    uint8_t *target = ArenaSpan(buffer + done, static_cast<uint32_t>(got));
    if (target == nullptr) break;
    std::memcpy(target, chunk.data(), got);
    done += static_cast<uint32_t>(got);
    // A short read means the end of the file or an error, so no further chunk is tried.
    if (got < want) break;
  }
  // Whole elements only: size 4 with 10 bytes read answers 2.
  return done / size;
}

uint32_t Fwrite(BuiltinArgs args) {
  uint32_t size = args.word(1), total;
  Stream *stream = g_streams.Find(args.word(3));
  if (stream == nullptr || size == 0 || !Total(size, args.word(2), &total) || total == 0) return 0;
  // Unlike fread, all size * count bytes must lie in script memory before anything is written.
  const uint8_t *data = ArenaView(args.word(0), total);
  return data != nullptr ? static_cast<uint32_t>(stream->Write(data, total) / size) : 0;
}

uint32_t Fseek(BuiltinArgs args) {
  Stream *stream = g_streams.Find(args.word(0));
  // The origin goes through unchecked; Stream::Seek refuses any but 0, 1 and 2.
  return stream != nullptr && stream->Seek(args.integer(1), args.integer(2)) ? 0 : kFailed;
}

uint32_t Ftell(BuiltinArgs args) {
  Stream *stream = g_streams.Find(args.word(0));
  int64_t at = stream != nullptr ? stream->Tell() : -1;
  // Offsets above the signed 32-bit maximum answer -1, as do an unknown handle and Tell's own -1.
  return at >= 0 && at <= std::numeric_limits<int32_t>::max() ? static_cast<uint32_t>(at) : kFailed;
}

// fgets(buffer, size, stream): up to size - 1 bytes, through the first line
// feed; size 1 stores just the terminator.
uint32_t Fgets(BuiltinArgs args) {
  uint32_t buffer = args.word(0);
  int32_t size = args.integer(1);
  Stream *stream = g_streams.Find(args.word(2));
  if (stream == nullptr || size <= 0) return 0;
  std::string line;
  bool ended = false;
  // One byte is kept for the terminator: size 5 takes at most 4 bytes.
  while (line.size() + 1 < static_cast<uint32_t>(size)) {
    int c = stream->ReadChar();
    if (c < 0) {
      ended = true;
      break;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // Only an end with nothing read answers 0; a last line without a line feed is still stored.
  if (ended && line.empty()) return 0;
  uint8_t *target = ArenaSpan(buffer, static_cast<uint32_t>(line.size() + 1));
  if (target == nullptr) return 0;
  // Copies line's terminating zero as well, which std::string keeps after its last byte.
  std::memcpy(target, line.data(), line.size() + 1);
  return buffer;
}

uint32_t Fputs(BuiltinArgs args) {
  std::string_view text;
  Stream *stream = g_streams.Find(args.word(1));
  if (stream == nullptr || !ArenaString(args.word(0), &text)) return kFailed;
  const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
  // Counts the caller's bytes, not the CR LF pairs text mode writes, so success means every byte
  // was taken.
  return stream->Write(bytes, text.size()) == text.size() ? 0 : kFailed;
}

const BuiltinBinding kStreamBuiltins[] = {
    {BI_fopen, Fopen}, {BI_fclose, Fclose}, {BI_fread, Fread}, {BI_fwrite, Fwrite},
    {BI_fseek, Fseek}, {BI_ftell, Ftell},   {BI_fgets, Fgets}, {BI_fputs, Fputs},
};

}  // namespace

void BindStreamBuiltins() { BindBuiltins(kStreamBuiltins); }
