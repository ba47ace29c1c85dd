// A temporary game folder as the current folder, a home of its own (so the
// XDG folders and the Windows folder's stand-in land inside it), and script
// memory for the arguments of the file-system built-ins.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_call.h"
#include "files/file_system_builtins.h"
#include "files_fixture.h"
#include "vm/arena.h"

class FileSystemTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    BindFileSystemBuiltins();
    home_ = folder_ / "home";
    std::filesystem::create_directories(home_);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TZ"}) {
      const char *value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    setenv("HOME", home_.c_str(), 1);
  }

  void TearDown() override {
    for (uint32_t block : blocks_) ArenaFree(block);
    for (auto &[name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    FilesTest::TearDown();
  }

  // A script string, freed after the test.
  uint32_t Str(std::string_view text) { return blocks_.emplace_back(ScriptString(text)); }
  // A block of size bytes filled with 'x', so that what a call writes shows.
  uint32_t Block(uint32_t size) {
    uint32_t block = blocks_.emplace_back(ArenaAlloc(size, false));
    std::memset(ArenaSpan(block, size), 'x', size);
    return block;
  }
  static std::string Text(uint32_t address) {
    std::string_view text;
    return ArenaString(address, &text) ? std::string(text) : "<unreadable>";
  }
  static std::string Bytes(uint32_t address, uint32_t size) {
    return std::string(reinterpret_cast<const char *>(ArenaSpan(address, size)), size);
  }

  static std::string Contents(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Writable(const std::filesystem::path &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
  }

  std::filesystem::path home_;

 private:
  std::vector<uint32_t> blocks_;
  std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};
