// Arbitrary bytes as an archive: opening members of it must give a member or
// a refusal, never a crash, an over-read or an allocation the file cannot
// justify.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/archive.h"
#include "files/exp_file.h"
#include "files/fast_file.h"
#include "platform/error_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The archive lives in a folder of its own, named absolutely: libFuzzer
  // keeps relative paths, so the current folder must stay as it is.
  static const std::string folder = [] {
    char pattern[] = "/tmp/tamris-fuzz-archive-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    SetErrorLevel(0);
    SetFileSources(1);
    return std::string(pattern);
  }();
  FILE *file = std::fopen((folder + "/data.bin").c_str(), "wb");
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  // The names the directory claims to hold, and one it does not.
  const std::string prefix = folder + "/data\\";
  std::vector<std::string> names = {prefix + "missing.png"};
  ArchiveHeader header;
  ArchiveDirectory directory;
  if (ParseArchiveHeader({data, size}, &header) && header.TablesEnd() <= size &&
      ParseArchiveDirectory(header, {data + kArchiveHeaderSize, size - kArchiveHeaderSize}, &directory)) {
    for (size_t i = 0; i < directory.entries.size() && i < 8; i++) names.push_back(prefix + directory.Name(i));
  }
  for (const std::string &name : names) {
    std::unique_ptr<ExpFile> member = OpenExpFile(name);
    if (member == nullptr) continue;
    uint8_t buffer[256];
    uint32_t got;
    member->Seek(member->Size() / 2, 0);
    while (member->Read(buffer, sizeof buffer, &got) && got > 0) {
    }
  }
  return 0;
}
