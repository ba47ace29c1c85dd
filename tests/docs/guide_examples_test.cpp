// Every ```c block of docs/authoring.md compiles: each is written in CP932
// beside the game header and compiled by the tamris-cc program. A block
// marked ```c fragment holds statements and is compiled inside a main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Example {
  int line = 0;  // of the opening fence in the guide
  std::string code;
};

void PrintTo(const Example &example, std::ostream *out) { *out << "the block at line " << example.line; }

std::vector<Example> Examples() {
  std::ifstream in(TAMRIS_GUIDE);
  std::vector<Example> examples;
  Example current;
  bool inside = false, fragment = false, code = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    if (line.rfind("```", 0) == 0) {
      if (inside) {
        if (code) {
          if (fragment) current.code = "#include \"tamris.h\"\n\nint main()\n{\n" + current.code + "    return 0;\n}\n";
          examples.push_back(current);
        }
        inside = false;
        continue;
      }
      std::string info = line.substr(3);
      inside = true;
      code = info == "c" || info.rfind("c ", 0) == 0;
      fragment = code && info.find("fragment") != std::string::npos;
      current = Example{number, ""};
      continue;
    }
    if (inside && code) current.code += line + "\n";
  }
  return examples;
}

std::string Contents(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GuideExamples : public testing::TestWithParam<Example> {};

TEST_P(GuideExamples, Compiles) {
  const Example &example = GetParam();
  TempFolder temp("tamris-guide");
  fs::copy_file(TAMRIS_SDK_HEADER, temp.path() / "tamris.h");
  std::string source;
  ASSERT_TRUE(ConvertUtf8ToCp932(example.code, &source)) << "the example at line " << example.line << " has text CP932 cannot hold";
  fs::path script = temp.path() / "main.c";
  std::ofstream(script, std::ios::binary) << source;
  fs::path messages = temp.path() / "messages.txt";
  std::string command = std::string("'") + TAMRIS_CC_TOOL + "' '" + script.string() + "' >'" + messages.string() +
                        "' 2>&1";
  int status = std::system(command.c_str());
  // Some errors (a missing ';') let the compile go on: only the closing
  // line of sizes may be printed.
  std::string printed = Contents(messages);
  EXPECT_EQ(status, 0) << "the example at line " << example.line << " of docs/authoring.md does not compile:\n"
                       << printed;
  if (status == 0) {
    EXPECT_EQ(printed.find('\n'), printed.size() - 1)
        << "the example at line " << example.line << " of docs/authoring.md has diagnostics:\n"
        << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideExamples, testing::ValuesIn(Examples()),
                         [](const testing::TestParamInfo<Example> &info) {
                           return "line_" + std::to_string(info.param.line);
                         });

}  // namespace
