// The compiler's table of code locations: which file, line and function
// each run of code came from, handed out with the compilation and kept for
// the programs that LoadScriptProgram loads, as long as their image lives.
#include "vm/code_locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "platform/error_box.h"
#include "platform/path_resolver.h"
#include "temp_folder.h"
#include "vm/context.h"
#include "vm/program.h"

namespace {

// A call spread over two lines, a function in an included file and a for
// loop whose step is compiled after its body.
const char kMain[] =
    "#include \"inc/helper.h\"\n"  // 1
    "int g;\n"                     // 2
    "int main()\n"                 // 3
    "{\n"                          // 4
    "    g = helper(2,\n"          // 5
    "               3);\n"         // 6
    "    for (; g; g--)\n"         // 7
    "        g = g;\n"             // 8
    "    return g;\n"              // 9
    "}\n";                         // 10
const char kHelper[] =
    "// helper\n"                 // 1
    "int helper(int a, int b)\n"  // 2
    "{\n"                         // 3
    "    return a * b;\n"         // 4
    "}\n";                        // 5

class CodeLocationsTest : public testing::Test {
 protected:
  void SetUp() override {
    ForgetAllFolders();
    SetFileSources(3);
    SetErrorLevel(0);
    SetScriptFolder("");
    AllocateExternArea(1 << 16);
    InstallScriptCompiler();
    ClearExportTable();
    std::filesystem::create_directory("inc");
    std::ofstream("main.c", std::ios::binary) << kMain;
    std::ofstream("inc/helper.h", std::ios::binary) << kHelper;
  }
  void TearDown() override {
    ForgetAllFolders();
    SetErrorLevel(1);
  }

  TempFolder temp_{"tamris-locations", TempFolder::kCurrent};
};

using Place = std::tuple<std::string, uint32_t, std::string>;

TEST_F(CodeLocationsTest, RunsNameFileLineAndFunctionInCodeOrder) {
  CompileOutput measured;
  ASSERT_TRUE(CompileSource("main.c", 0, 0, &measured)) << measured.messages;
  EXPECT_TRUE(measured.locations.runs.empty()) << "the measuring pass records nothing";

  uint32_t size = measured.codeLength + measured.dataLength;
  VmContext *context = CreateContext(static_cast<int32_t>(size), 1024);
  CompileOutput out;
  ASSERT_TRUE(CompileSource("main.c", context->imageBase, size, &out)) << out.messages;
  DestroyContext(context);
  const CodeLocations &table = out.locations;
  EXPECT_EQ(table.files, (std::vector<std::string>{"main.c", "inc/helper.h"}));
  EXPECT_EQ(table.codeLength, out.codeLength);

  std::vector<Place> places;
  uint32_t previous = 0;
  for (const CodeRun &run : table.runs) {
    EXPECT_GT(run.offset, previous) << "offsets rise; the jump to main at 0 has no place";
    previous = run.offset;
    ASSERT_LT(run.file, table.files.size());
    ASSERT_LT(run.function, table.functions.size());
    places.emplace_back(table.files[run.file], run.line, table.functions[run.function]);
  }
  EXPECT_LT(previous, table.codeLength);
  // helper: enter, a * b, leave and ret. main: enter; the call, generated
  // once its statement has been read (line 6); the loop's test (7), body (8)
  // and step, compiled after the body but recorded at its own line (7); the
  // return (9) and the end (10).
  const std::vector<Place> expected = {
      {"inc/helper.h", 3, "helper"}, {"inc/helper.h", 4, "helper"}, {"inc/helper.h", 5, "helper"},
      {"main.c", 4, "main"},         {"main.c", 6, "main"},         {"main.c", 7, "main"},
      {"main.c", 8, "main"},         {"main.c", 7, "main"},         {"main.c", 9, "main"},
      {"main.c", 10, "main"},
  };
  EXPECT_EQ(places, expected);
}

TEST_F(CodeLocationsTest, LoadedProgramsKeepTheirTableWhileTheImageLives) {
  VmContext *context = LoadScriptProgram("main.c", 0, 1024);
  ASSERT_NE(context, nullptr);
  const uint32_t image = context->imageBase;
  CodeLocation place;
  EXPECT_FALSE(FindCodeLocation(image, &place)) << "the jump to main";
  ASSERT_TRUE(FindCodeLocation(image + 5, &place));
  EXPECT_EQ(place.file, "inc/helper.h");
  EXPECT_EQ(place.line, 3u);
  EXPECT_EQ(place.function, "helper");
  DestroyContext(context);
  EXPECT_FALSE(FindCodeLocation(image + 5, &place));
}

}  // namespace
