// The compiler's driver: listings against goldens, image sizes, the table
// of exported functions, compiling once against two passes, the
// diagnostics buffer and author warnings.
//
// Goldens are tests/compiler/listings/NAME.lst; run with
// TAMRIS_UPDATE_GOLDENS=1 to write them from the current compiler (then
// read the difference before committing it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "platform/error_box.h"
#include "platform/path_resolver.h"
#include "temp_folder.h"
#include "vm/arena.h"
#include "vm/context.h"
#include "vm/program.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so a
// missing golden or listing shows up as a failed comparison instead of an exception.
std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test writes and compiles files by bare relative names, so they land in the folder that
// temp_ provides. Nothing is read from the source tree except the golden listings.
class CompilerTest : public testing::Test {
 protected:
  // Resets the compiler's global settings before every test, because they persist between tests.
  // Diagnostics are collected, there is no listing, the extern area is 1 << 20 = 1048576 bytes,
  // and the export table is empty, so no export left by an earlier test can satisfy a call in this
  // one.
  void SetUp() override {
    ForgetAllFolders();
    SetFileSources(3);
    SetCollectDiagnostics(true);
    SetErrorLevel(0);
    SetScriptFolder("");
    SetListing({});
    AllocateExternArea(1 << 20);
    InstallScriptCompiler();
    ClearExportTable();
  }
  // Puts back the settings a test may have changed (listing, diagnostics collection). It also
  // leaves file sources at 1 and error level 1 for whatever runs after this fixture.
  void TearDown() override {
    SetListing({});
    SetCollectDiagnostics(true);
    SetFileSources(1);
    ForgetAllFolders();
    SetErrorLevel(1);
  }

  // Binary mode writes each "\n" as one byte on every host, so line numbers in diagnostics and the
  // bytes of a listing do not change with the platform.
  static void Write(const std::string &name, const std::string &text) { std::ofstream(name, std::ios::binary) << text; }

  // Compiles into an image of exactly capacity bytes; the diagnostics.
  static bool CompileInto(const char *name, uint32_t capacity, std::string *messages = nullptr) {
    // The image is exactly capacity bytes. CompileSource is given the same capacity, so it must
    // refuse a program that needs even one byte more.
    VmContext *context = CreateContext(static_cast<int32_t>(capacity), 1024);
    CompileOutput out;
    bool ok = CompileSource(name, context->imageBase, capacity, &out);
    if (messages != nullptr) *messages = out.messages;
    // The context goes before returning, so only the result and the messages outlive the call;
    // exports made by this image do not.
    DestroyContext(context);
    return ok;
  }

  // The address the export table gives a function: a program that keeps it
  // in its only data.
  static uint32_t ExportedAddress(const std::string &function) {
    // For function "twice" the probe reads "int twice();\nint (*p)() = twice;\nmain() { return 0;
    // }". The pointer p is the program's only data, so it occupies the last 4 bytes of an image
    // whose size is code plus data.
    Write("probe.c", "int " + function + "();\nint (*p)() = " + function + ";\nmain() { return 0; }\n");
    CompileOutput measured, written;
    // The measuring pass (base 0, capacity 0) only sizes the program. It fails when nothing
    // exports the function, and the probe then reports address 0.
    if (!CompileSource("probe.c", 0, 0, &measured)) return 0;
    VmContext *context = CreateContext(static_cast<int32_t>(measured.codeLength + measured.dataLength), 1024);
    uint32_t address = 0;
    // The word read is p, which the compiler filled with the address it took from the export
    // table.
    if (CompileSource("probe.c", context->imageBase, static_cast<uint32_t>(context->imageSize), &written))
      ArenaLoad(context->imageBase + static_cast<uint32_t>(context->imageSize) - 4, &address);
    DestroyContext(context);
    return address;
  }

  TempFolder temp_{"tamris-compiler", TempFolder::kCurrent};
};

// Each listing source is copied out of the source tree, measured without a listing, then compiled
// again with the listing on, so the .lst file holds only the writing pass. The second field of
// SetListing is set only for data.
TEST_F(CompilerTest, ListingsMatchTheirGoldens) {
  const fs::path goldens = fs::path(TAMRIS_TEST_SOURCE) / "compiler/listings";
  for (const char *name : {"expressions", "control", "data"}) {
    fs::copy_file(goldens / (std::string(name) + ".c"), std::string(name) + ".c");
    CompileOutput measured, written;
    ASSERT_TRUE(CompileSource((std::string(name) + ".c").c_str(), 0, 0, &measured)) << measured.messages;
    SetListing({std::string(name) + ".lst", std::string(name) == "data"});
    VmContext *context = CreateContext(static_cast<int32_t>(measured.codeLength + measured.dataLength), 1024);
    ASSERT_TRUE(CompileSource((std::string(name) + ".c").c_str(), context->imageBase,
                              static_cast<uint32_t>(context->imageSize), &written))
        << written.messages;
    // Listing is switched off right after the writing pass, so the next source's measuring compile
    // cannot write into this listing.
    SetListing({});
    DestroyContext(context);
    std::string listing = Contents(std::string(name) + ".lst");
    fs::path golden = goldens / (std::string(name) + ".lst");
    // In update mode the golden is rewritten before the comparison, so the comparison passes and
    // only the difference in the golden file shows what changed.
    if (std::getenv("TAMRIS_UPDATE_GOLDENS") != nullptr) std::ofstream(golden, std::ios::binary) << listing;
    EXPECT_EQ(listing, Contents(golden)) << name;
  }
}

TEST_F(CompilerTest, ImageSizeIsCodePlusData) {
  Write("code.c", "main() { int x; x = 1; return x; }\n");
  Write("data.c", "int g[3]; main() { return g[1]; }\n");
  CompileOutput code, data;
  ASSERT_TRUE(CompileSource("code.c", 0, 0, &code));
  ASSERT_TRUE(CompileSource("data.c", 0, 0, &data));
  EXPECT_EQ(code.dataLength, 0u);  // no globals, no strings: only code
  // int g[3] takes 3 × 4 = 12 bytes; the function's code does not count toward dataLength.
  EXPECT_EQ(data.dataLength, 12u);
  // The measured size fits exactly; a byte less does not.
  std::string messages;
  for (const char *name : {"code.c", "data.c"}) {
    CompileOutput measured;
    ASSERT_TRUE(CompileSource(name, 0, 0, &measured));
    // For both sources the capacity is exactly the measured code plus data. The check at size - 1
    // shows that the measurement leaves no slack.
    uint32_t size = measured.codeLength + measured.dataLength;
    EXPECT_TRUE(CompileInto(name, size)) << name;
    EXPECT_FALSE(CompileInto(name, size - 1, &messages)) << name;
    EXPECT_NE(messages.find("\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x97\xCC\x88\xE6\x82\xAA\x91\xAB\x82\xE8\x82"
                            "\xDC\x82\xB9\x82\xF1"),
              std::string::npos)
        << name;  // プログラム領域が足りません
  }
}

TEST_F(CompilerTest, ExportedFunctionsOutliveTheirCompilationButNotTheirImage) {
  Write("lib.c", "extern int twice(int x) { return x + x; }\nmain() { return 0; }\n");
  Write("user.c", "main() { return twice(21); }\n");
  std::string messages;
  EXPECT_FALSE(CompileInto("user.c", 4096, &messages));  // nobody exports twice yet
  VmContext *library = LoadScriptProgram("lib.c", 0, 1024);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(CompileInto("user.c", 4096, &messages)) << messages;
  DestroyContext(library);  // its image goes, and its exports with it
  EXPECT_FALSE(CompileInto("user.c", 4096, &messages));
}

// The sentinel "untouched" shows that CompileInto overwrites messages with an empty string, rather
// than leaving them, when collection is off.
TEST_F(CompilerTest, NoDiagnosticsAreCollectedWithErrorLevelZero) {
  Write("bad.c", "main() { return 1 / 0; }\n");
  SetCollectDiagnostics(false);
  std::string messages = "untouched";
  EXPECT_FALSE(CompileInto("bad.c", 4096, &messages));
  EXPECT_EQ(messages, "");
}

// 400 lines that each lack a ';' produce far more diagnostic text than 8192 bytes. The result must
// stay under 8192 and above 8000: the buffer fills almost to the end, and messages that no longer
// fit are dropped.
TEST_F(CompilerTest, DiagnosticsBeyondTheBufferAreDropped) {
  std::string source = "main()\n{\n    int x;\n";
  for (int i = 0; i < 400; i++) source += "    x = 1\n";  // a missing ';' on every line
  Write("many.c", source + "}\n");
  CompileOutput out;
  // Only the collected text matters here; the compile is expected to fail, so its result is
  // ignored.
  CompileSource("many.c", 0, 0, &out);
  EXPECT_LT(out.messages.size(), 8192u);
  EXPECT_GT(out.messages.size(), 8000u);
}

// A load with no ProgramSize compiles once into host memory and moves the
// result into its image. Each program puts addresses of one kind where
// they must move (code, strings, data, static locals, functions defined
// before or after) or stay (the extern area, another image's export); the
// image placed where the two-pass compile put its own must be the same
// bytes, and the listing, diagnostics and code locations the same too.
TEST_F(CompilerTest, CompilingOnceMakesTheImageOfTwoPasses) {
  // lib.c stays loaded through every case, so the "outside" case can resolve twice through another
  // image's export. It is destroyed only after the loop.
  Write("lib.c", "extern int twice(int x) { return x + x; }\nmain() { return 0; }\n");
  VmContext *library = LoadScriptProgram("lib.c", 0, 1024);
  ASSERT_NE(library, nullptr);
  struct Case {
    const char *name;
    const char *source;
    // The expected result of both compile paths. The "failing" case must fail in each path, with
    // the same messages.
    bool compiles;
  };
  const Case cases[] = {
      {"calls", "int later();\nint early(int x) { return x - 1; }\n"
                "main() { int i; for (i = 0; i < 3; i++) { if (later(i)) goto out; } out: return early(2); }\n"
                "int later(int x) { switch (x) { case 1: return 1; default: return early(x); } }\n", true},
      {"strings", "char *s = \"data\", *t[2] = {\"a\", \"b\"};\n"
                  "main() { char *p; p = \"code\"; p = p + 1; return s[0] + t[1][0] + *p; }\n", true},
      {"data", "struct pt { int x, y; } pts[4];\nint g, *pg = &g, *pe = &pts[2].y, a[5];\n"
               "main() { static int n = 3; static int *pn = &n; g = a[3] + pts[1].y; pts[3].x = *pg + *pn;\n"
               "  if (g) n++; return &a[4] - a; }\n", true},
      {"functions", "int f();\nint (*before)() = f;\nint g() { return 1; }\nint (*after)() = g;\n"
                    "int f() { int (*h)(); h = g; return h() + before() + after(); }\nmain() { return f(); }\n",
       true},
      {"outside", "extern int shared, pair[2];\nint *ps = &shared, *pp = &pair[1];\nint twice();\nint (*pt)() = twice;\n"
                  "main() { shared = pair[1]; return twice(shared) + pt(1) + *ps; }\n", true},
      {"exports", "extern float half(float f) { return f / 2.0; }\nextern int one() { return 1; }\n"
                  "main() { return one() + half(3.0); }\n", true},
      {"diagnosed", "main()\n{\n  int x;\n  x = 1\n  return x;\n}\n", true},
      {"failing", "int g;\nmain() { g = missing(1); return g; }\n", false},
  };
  for (const Case &c : cases) {
    std::string file = std::string(c.name) + ".c";
    Write(file, c.source);
    // The one-pass listing goes to NAME.once and the two-pass listing to NAME.twice; the two files
    // must match byte for byte.
    SetListing({std::string(c.name) + ".once", true});
    HostProgram program;
    CompileOutput once;
    // CompileToHost compiles once into a HostProgram in host memory, which PlaceProgram later
    // moves to an image address.
    bool ok = CompileToHost(file.c_str(), &program, &once);
    SetListing({});
    EXPECT_EQ(ok, c.compiles) << c.name << ": " << once.messages;
    CompileOutput measured, written;
    // Both paths must agree on success and on the diagnostics text before any bytes are compared.
    EXPECT_EQ(CompileSource(file.c_str(), 0, 0, &measured), ok) << c.name;
    EXPECT_EQ(once.messages, measured.messages) << c.name;
    if (!ok) continue;
    // The host program must be exactly as large as the two-pass measurement, so both can be
    // compared in one image of that size.
    ASSERT_EQ(program.bytes.size(), measured.codeLength + measured.dataLength) << c.name;
    VmContext *context = CreateContext(static_cast<int32_t>(program.bytes.size()), 1024);
    SetListing({std::string(c.name) + ".twice", true});
    ASSERT_TRUE(CompileSource(file.c_str(), context->imageBase, static_cast<uint32_t>(context->imageSize), &written))
        << c.name;
    SetListing({});
    // ArenaSpan gives host access to the image bytes the two-pass compile wrote, and these are
    // saved before the image is reused.
    uint8_t *image = ArenaSpan(context->imageBase, static_cast<uint32_t>(context->imageSize));
    std::vector<uint8_t> twice(image, image + context->imageSize);
    // Filling the image with 0xEE means any byte PlaceProgram fails to write shows up as a
    // difference, instead of matching a byte left from the two-pass compile.
    std::fill(image, image + context->imageSize, uint8_t{0xEE});
    PlaceProgram(program, context->imageBase);
    EXPECT_EQ(std::vector<uint8_t>(image, image + context->imageSize), twice) << c.name;
    EXPECT_EQ(Contents(std::string(c.name) + ".once"), Contents(std::string(c.name) + ".twice")) << c.name;
    EXPECT_EQ(once.locations.files, written.locations.files) << c.name;
    EXPECT_EQ(once.locations.functions, written.locations.functions) << c.name;
    EXPECT_EQ(once.locations.codeLength, written.locations.codeLength) << c.name;
    ASSERT_EQ(once.locations.runs.size(), written.locations.runs.size()) << c.name;
    // Runs are compared field by field, so a failure names the index of the first run that
    // differs.
    for (size_t i = 0; i < once.locations.runs.size(); i++) {
      const CodeRun &a = once.locations.runs[i], &b = written.locations.runs[i];
      EXPECT_TRUE(a.offset == b.offset && a.line == b.line && a.file == b.file && a.function == b.function)
          << c.name << " run " << i;
    }
    for (const HostProgram::Export &entry : program.exports) {
      uint32_t exported = ExportedAddress(entry.name);  // as placed; the two-pass compile exported first
      EXPECT_EQ(exported, context->imageBase + entry.offset) << c.name << " " << entry.name;
      // Exported functions are code, so their offsets must fall inside the code part of the image,
      // before the data.
      EXPECT_LT(entry.offset, measured.codeLength) << c.name << " " << entry.name;
    }
    DestroyContext(context);
  }
  DestroyContext(library);
}

// Each line of the source either draws the warning beside it or none; the
// runtime's compilations (warnings not asked for) collect nothing.
TEST_F(CompilerTest, AuthorWarningsOnlyWhenAsked) {
  // Each entry is one source line and the warning expected on it, or "" for none. The loop below
  // numbers lines from 1: "  f = sqrt(16);" is the ninth entry and so expects "warn.c(9) :
  // warning: argument 1 of sqrt ...".
  const std::pair<const char *, const char *> kLines[] = {
      {"#trap", ""},
      {"float sqrt(float f);", ""},
      {"#trap", ""},
      {"int log_out(char *format, ...);", ""},
      {"int later();", ""},
      {"int two(int a, float b) { return a; }", ""},
      {"int main() {", ""},
      {"  unsigned u = 7; unsigned char uc = 9; int i = 3, (*fp)(); float f = 2.0;", ""},
      {"  f = sqrt(16);", "argument 1 of sqrt is a float; the integer passed arrives as its bit pattern"},
      {"  f = sqrt(0) + sqrt(f) + sqrt(2.5);", ""},
      {"  i = two(1, 2.5, 3);", "two takes 2 arguments, 3 given"},
      {"  i = two(f, 1.5);", "argument 1 of two is an integer; the float passed arrives as its bit pattern"},
      {"  i = later(1);", "later takes 2 arguments, 1 given"},
      {"  log_out();", "log_out takes at least 1 argument, 0 given"},
      {"  log_out(\"%d %d\", 1, 2);", ""},
      {"  fp = two; i = fp(1);", ""},
      {"  i = u / 2;", "unsigned / divides as signed"},
      {"  i = i % u;", "unsigned % divides as signed"},
      {"  u /= 3;", "unsigned / divides as signed"},
      {"  i = (unsigned)8 / 2;", "unsigned / divides as signed"},
      {"  i = uc / 2 + uc % 3 + i / 3;", ""},
      {"  return 0;", ""},
      {"}", ""},
      {"int later(a, b) { return a + b; }", ""},
  };
  std::string source, expected;
  int line = 0;
  for (auto [text, warning] : kLines) {
    source += std::string(text) + "\n";
    line++;
    if (*warning != '\0') expected += "warn.c(" + std::to_string(line) + ") : warning: " + warning + "\n";
  }
  Write("warn.c", source);
  CompileOutput quiet, warned;
  // The first compile runs without author warnings, as the runtime's compilations do, so its
  // warnings text must be empty.
  ASSERT_TRUE(CompileSource("warn.c", 0, 0, &quiet)) << quiet.messages;
  EXPECT_EQ(quiet.warnings, "");
  SetAuthorWarnings(true);
  bool ok = CompileSource("warn.c", 0, 0, &warned);
  // Warnings are switched off before the assertion, so a failed ASSERT cannot leave them on for
  // later tests.
  SetAuthorWarnings(false);
  ASSERT_TRUE(ok) << warned.messages;
  EXPECT_EQ(warned.warnings, expected);
  // Asking for warnings must not change the generated code, so the code length equals the quiet
  // compile's.
  EXPECT_EQ(warned.codeLength, quiet.codeLength);
}

}  // namespace
