// A temporary game folder as the current folder, with the system built-ins
// bound and environment variables that the tests change put back after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/path_resolver.h"
#include "script_memory_test.h"
#include "temp_folder.h"
#include "system/system_builtins.h"

namespace fs = std::filesystem;

class SystemTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    ForgetAllFolders();
    BindSystemBuiltins();
  }

  void TearDown() override {
    UnloadExtensions();
    for (const auto &[name, value] : savedEnvironment_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    ForgetAllFolders();
    ScriptMemoryTest::TearDown();
  }

  void SetEnvironment(const std::string &name, const std::string &value) {
    if (!savedEnvironment_.count(name)) {
      const char *old = getenv(name.c_str());
      savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  // A file of the game folder (path relative to it, UTF-8 or raw bytes).
  void PutFile(const std::string &path, const std::string &data = "") {
    fs::path target = folder_ / path;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << data;
  }

  void CopyIn(const fs::path &from, const std::string &path) {
    fs::path target = folder_ / path;
    fs::create_directories(target.parent_path());
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
  }

  // The argument vector the argv writer left at path, waiting for it to
  // appear (a child runs on its own time); empty when it never does.
  static std::vector<std::string> WrittenArgv(const fs::path &path) {
    for (int i = 0; i < 1000 && !fs::exists(path); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    fs::remove(path);
    return words;
  }

  TempFolder temp_{"tamris-system", TempFolder::kCurrent};
  const fs::path folder_ = temp_.path();

 private:
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
};
