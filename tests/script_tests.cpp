// The script conformance suite: every tests/scripts/NAME.c is compiled and
// run, and its output must equal tests/scripts/NAME.out line for line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "script_runner.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Scripts() {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(TAMRIS_SCRIPTS_DIR))
    if (entry.is_regular_file() && entry.path().extension() == ".c") names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const fs::path &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

class ScriptTest : public testing::TestWithParam<std::string> {};

// Each script runs as the entry script of a game made of a copy of the
// folder, with the game header beside it and plain files allowed.
TEST_P(ScriptTest, PrintsItsExpectedOutput) {
  TempFolder temp("tamris-scripts");
  const fs::path &folder = temp.path();
  fs::copy(TAMRIS_SCRIPTS_DIR, folder, fs::copy_options::recursive);
  fs::copy_file(TAMRIS_SDK_HEADER, folder / "tamris.h");
  std::ofstream(folder / "configure.cfg") << "[General]\r\nDebugMode=1\r\nError=2\r\nFileSystem=3\r\n";
  ScriptRun run = RunScript(folder, GetParam());
  fs::path expected = fs::path(TAMRIS_SCRIPTS_DIR) / fs::path(GetParam()).replace_extension(".out");
  if (std::getenv("TAMRIS_UPDATE_GOLDENS") != nullptr) std::ofstream(expected) << Joined(run.lines);
  EXPECT_EQ(Joined(run.lines), Joined(Lines(expected)));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest, testing::ValuesIn(Scripts()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = fs::path(info.param).stem();
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
