// File speed: LZW coding beside zlib on the same data in the same run, and
// opening every member of a 10 000-member archive beside opening the same
// 10 000 plain files. Ratios are our time over the reference's: below 1 is
// faster.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/fast_file.h"
#include "files/lzw.h"
#include "platform/path_resolver.h"

namespace {

// Each figure is the fastest of this many runs.
constexpr int kRuns = 5;
// Files written to the folder and members in the archive; also the divisor for the per-open times.
constexpr int kMembers = 10000;

// Starts at 1e30 so that the first run always replaces it; the result is in seconds.
double Best(const std::function<void()> &work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; run++) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Text-like data: words from a small vocabulary with varied spacing.
std::vector<uint8_t> TextData(size_t size) {
  // Entries with a tab, a newline or a trailing space give the varied spacing; repeated words give
  // LZW and zlib matches to find.
  static const char *const words[] = {"sprite", "plane", "sound ", "script", "the ", "of ", "window\n",
                                      "archive", "member", "\t", "0x1F ", "image", "font", "load(", ");\n"};
  std::mt19937 random(7);
  std::vector<uint8_t> out;
  // Whole words are appended until the size is reached, then resize cuts the last one: for 10
  // bytes, "sprite" then "plane" make 11, trimmed to 10.
  while (out.size() < size) {
    const char *word = words[random() % std::size(words)];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
  }
  out.resize(size);
  return out;
}

// Image-like data: smooth gradients with a little noise, 24-bit pixels.
std::vector<uint8_t> ImageData(size_t size) {
  std::mt19937 random(11);
  std::vector<uint8_t> out(size);
  // i / 3 is the pixel and % 640 its column in a 1920-byte row, so (column / 3) ramps across the
  // row; i / 1920 is the row, adding a slower ramp downwards; random() % 3 adds noise of 0 to 2.
  for (size_t i = 0; i < size; i++) out[i] = static_cast<uint8_t>((i / 3 % 640) / 3 + (i / 1920) / 4 + random() % 3);
  return out;
}

void CompareCoding(const char *what, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> stream, expanded(data.size());
  // The stream from the last run is the one decoded below.
  double encode = Best([&] { stream = LzwEncode(data); });
  double decode = Best([&] { LzwDecode(stream, expanded); });
  // A round trip that differs ends the program with status 1 before anything is printed.
  if (expanded != data) std::exit(1);

  // compressBound is deflate's worst-case size, so compress2 always has room.
  std::vector<uint8_t> deflated(compressBound(data.size())), inflated(data.size());
  uLongf deflatedSize = 0;
  double deflate = Best([&] {
    // compress2 replaces the capacity with the output length on each run, so it is reset first;
    // the last length is what inflate reads.
    deflatedSize = deflated.size();
    compress2(deflated.data(), &deflatedSize, data.data(), data.size(), 6);
  });
  double inflate = Best([&] {
    uLongf size = inflated.size();
    uncompress(inflated.data(), &size, deflated.data(), deflatedSize);
  });
  if (inflated != data) std::exit(1);

  double megabytes = data.size() / 1e6;
  // Sizes are the compressed length as a percentage of the input.
  std::printf("%s, %.0f MB: lzw %.1f%% of the size, zlib %.1f%%\n", what, megabytes,
              100.0 * stream.size() / data.size(), 100.0 * deflatedSize / data.size());
  std::printf("  expand    lzw %7.1f MB/s  zlib inflate %7.1f MB/s  ratio %.2f\n", megabytes / decode,
              megabytes / inflate, decode / inflate);
  std::printf("  compress  lzw %7.1f MB/s  zlib deflate %7.1f MB/s  ratio %.2f\n", megabytes / encode,
              megabytes / deflate, encode / deflate);
}

void CompareOpening() {
  char pattern[] = "/tmp/tamris-bench-files-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::exit(1);
  std::filesystem::path folder = pattern;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::filesystem::create_directory("data");

  std::vector<ArchiveMemberInfo> members;
  std::string content(100, 'x');
  for (int i = 0; i < kMembers; i++) {
    // Numbering from 100000 gives every name six digits and the same length.
    std::string name = "f" + std::to_string(100000 + i) + ".dat";
    std::ofstream("data/" + name) << content;
    members.push_back({name, content.size(), ""});
  }
  std::string error;
  PlanArchive(&members, &error);
  std::vector<uint8_t> head = ArchiveHead(members, 1);
  std::ofstream archive("data.bin", std::ios::binary);
  archive.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
  // Member contents follow the head in the same order as members, 100 bytes each.
  for (int i = 0; i < kMembers; i++) archive << content;
  archive.close();

  auto openAll = [&] {
    for (const ArchiveMemberInfo &member : members)
      if (OpenFastFile("data\\" + member.name) == nullptr) std::exit(1);
  };
  SetFileSources(1);
  // Setting 1 is timed as the archive figure and setting 2 as the plain-file figure.
  double fromArchive = Best(openAll);
  SetFileSources(2);
  double fromFolder = Best(openAll);
  std::printf("opening %d members\n", kMembers);
  std::printf("  archive %6.2f us/open  plain files %6.2f us/open  ratio %.2f\n", fromArchive / kMembers * 1e6,
              fromFolder / kMembers * 1e6, fromArchive / fromFolder);

  // The working directory is restored before the temporary folder is removed.
  std::filesystem::current_path(previous);
  ForgetAllFolders();
  std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
  // 16 << 20 is 16 777 216 bytes, which the report prints as 17 MB because it divides by 1e6.
  CompareCoding("text-like data", TextData(16 << 20));
  CompareCoding("image-like data", ImageData(16 << 20));
  CompareOpening();
  return 0;
}
