// Arbitrary bytes as a game's configuration file, and a whole headless start
// on it: reading, checking, handing the values out, the screen, the heap, the
// entry script (which ends at once) and the shutdown. Whatever the file says,
// the start ends with a status, never a crash or a hang.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/startup.h"
#include "platform/file_system.h"
#include "platform/host_file.h"

namespace {

void Put(const std::string &file, const void *data, size_t size) {
  FILE *out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);
}

// A game folder with a script that ends at once, and a home of its own for
// the per-user files that Company and Product name.
const std::string &GameFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tamris-fuzz-configuration-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    const std::string root = pattern;
    for (const char *sub : {"/game", "/game/quest", "/home", "/home/Documents"})
      if (!MakeFolder(root + sub)) abort();
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home").c_str(), 1);
    static const char kScript[] = "main() { }\n";
    Put(root + "/game/quest/main.c", kScript, sizeof kScript - 1);
    return root + "/game/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &game = GameFolder();
  Put(game + "quest.cfg", data, size);
  // libFuzzer names its corpus relative to the current folder, which the
  // start changes to the game's.
  const std::string here = CurrentFolder();
  HostOptions options;
  options.gameFolder = game;
  options.baseName = "quest";
  options.headless = true;
  options.session.quitAfter = 5000;
  RunHost(options);
  if (!ChangeFolder(here)) abort();
  return 0;
}
