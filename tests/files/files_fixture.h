// A temporary game folder as the current folder, with helpers to put plain
// files and archives into it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/archive.h"
#include "files/fast_file.h"
#include "platform/error_box.h"
#include "platform/path_resolver.h"
#include "temp_folder.h"

// Everything a file still has to give.
template <class File>
std::string Rest(File &file) {
  std::string out;
  char buffer[4096];
  uint32_t got;
  while (file.Read(buffer, sizeof buffer, &got) && got > 0) out.append(buffer, got);
  return out;
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ForgetAllFolders();
    SetFileSources(1);
    SetDataDiscRoot("");
    SetErrorLevel(2);
  }

  void TearDown() override {
    ForgetAllFolders();
    SetFileSources(1);
    SetDataDiscRoot("");
    SetErrorLevel(1);
  }

  // A host file (path relative to the game folder, UTF-8 or raw bytes).
  static void PutFile(const std::string &path, const std::string &data) {
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << data;
  }

  // An archive with these members (CP932 names) and contents.
  static void PutArchive(const std::string &path, std::vector<std::pair<std::string, std::string>> members) {
    std::vector<ArchiveMemberInfo> infos;
    for (auto &[name, data] : members) infos.push_back({name, data.size(), data});
    std::string error;
    ASSERT_TRUE(PlanArchive(&infos, &error)) << error;
    std::vector<uint8_t> head = ArchiveHead(infos, 12345);
    std::string bytes(head.begin(), head.end());
    for (auto &info : infos) bytes += info.source;  // here the source is the data itself
    PutFile(path, bytes);
  }

  TempFolder temp_{"tamris-files", TempFolder::kCurrent};
  const std::filesystem::path folder_ = temp_.path();
};
