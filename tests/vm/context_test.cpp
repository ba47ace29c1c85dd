// Contexts, shared images, the extern area and loading a script program.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vm/arena.h"
#include "vm/program.h"
#include "vm_fixture.h"

namespace {

// A new context starts with pc at the image start, r7 (the stack pointer) at the top of its stack,
// r0 to r6 and every flag at zero, and both blocks zero-filled; 1001 bytes for the image and 2048
// for the stack are checked byte by byte.
TEST(Context, CreateZeroFillsImageAndStack) {
  VmContext *context = CreateContext(1001, 2048);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->pc, context->imageBase);
  EXPECT_EQ(context->imageSize, 1001);
  EXPECT_EQ(context->stackSize, 2048);
  // The stack grows downward, so an empty stack puts r7 one past its last byte: stackBase + 2048.
  EXPECT_EQ(context->r[7], context->stackBase + 2048);
  for (int i = 0; i < 7; i++) EXPECT_EQ(context->r[i], 0u);
  EXPECT_EQ(context->status | context->zeroFlag | context->lessFlag | context->belowFlag, 0);
  // The count follows the image, aligned so that it can be updated atomically.
  EXPECT_GE(context->imageRefCount, context->imageBase + 1001);
  // The reference count is a script-memory word that sits on a 4-byte boundary even though the
  // 1001-byte image does not end on one.
  EXPECT_EQ(context->imageRefCount % 4, 0u);
  // A fresh context is the only holder of its image, so the count reads 1.
  EXPECT_EQ(static_cast<int32_t>(ScriptWord(context->imageRefCount)), 1);
  const uint8_t *image = ArenaSpan(context->imageBase, 1001);
  const uint8_t *stack = ArenaSpan(context->stackBase, 2048);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(std::all_of(image, image + 1001, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(stack, stack + 2048, [](uint8_t b) { return b == 0; }));
  DestroyContext(context);
}

// Negative image or stack sizes are refused, and so are two INT32_MAX sizes, whose sum cannot fit
// a 32-bit script address space; each attempt returns null rather than a context.
TEST(Context, ImpossibleSizesFail) {
  EXPECT_EQ(CreateContext(-1, 4096), nullptr);
  EXPECT_EQ(CreateContext(16, -1), nullptr);
  EXPECT_EQ(CreateContext(INT32_MAX, INT32_MAX), nullptr);
}

// A clone shares the parent's image block and its count word, and gets a stack: a size of 0 takes
// the parent's 1024, while 4096 gives a separate block of that size with r7 at its top.
TEST(Context, ClonesShareTheImageUntilTheLastGoes) {
  VmContext *parent = CreateContext(64, 1024);
  ASSERT_NE(parent, nullptr);
  VmContext *sameStack = CloneContext(parent, 0);
  VmContext *ownStack = CloneContext(parent, 4096);
  ASSERT_NE(sameStack, nullptr);
  ASSERT_NE(ownStack, nullptr);
  EXPECT_EQ(sameStack->stackSize, 1024);
  EXPECT_EQ(ownStack->stackSize, 4096);
  EXPECT_EQ(ownStack->r[7], ownStack->stackBase + 4096);
  EXPECT_NE(ownStack->stackBase, parent->stackBase);
  EXPECT_EQ(ownStack->imageBase, parent->imageBase);
  EXPECT_EQ(ownStack->imageRefCount, parent->imageRefCount);
  EXPECT_EQ(ownStack->imageSize, 64);
  // The parent plus two clones make three holders of the image.
  EXPECT_EQ(static_cast<int32_t>(ScriptWord(parent->imageRefCount)), 3);

  uint32_t image = parent->imageBase;
  DestroyContext(parent);  // the first context may go before its clones
  DestroyContext(sameStack);
  // Two of three holders are gone, so the count is 1 and the image block is still allocated.
  EXPECT_NE(ArenaBlockSize(image), 0u);
  DestroyContext(ownStack);
  // Dropping the last holder frees the image block, after which ArenaBlockSize reports 0 for it.
  EXPECT_EQ(ArenaBlockSize(image), 0u);
  // A null context is accepted and does nothing.
  DestroyContext(nullptr);
}

// Eight threads each make and drop 2000 clones at once; the count only gets back to exactly 1 if
// every increment and decrement takes effect with none lost.
TEST(Context, ConcurrentClonesAndDestroysKeepTheCount) {
  VmContext *parent = CreateContext(64, 1024);
  ASSERT_NE(parent, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([parent] {
      for (int i = 0; i < 2000; i++) DestroyContext(CloneContext(parent, 256));
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(static_cast<int32_t>(ScriptWord(parent->imageRefCount)), 1);
  DestroyContext(parent);
}

// Each AllocateExternArea call replaces the previous area with a new zero-filled one; a size of 0
// still succeeds but leaves no area (address 0), and FreeExternArea leaves the size at 0.
TEST(Context, ExternAreaIsReplacedAndFreed) {
  ASSERT_TRUE(AllocateExternArea(8192));
  uint32_t first = ExternAreaAddress();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ExternAreaSize(), 8192u);
  const uint8_t *bytes = ArenaSpan(first, 8192);
  EXPECT_TRUE(std::all_of(bytes, bytes + 8192, [](uint8_t b) { return b == 0; }));
  ASSERT_TRUE(AllocateExternArea(4096));
  // The old block was released: it is gone, or its space was reused.
  EXPECT_TRUE(ArenaBlockSize(first) == 0 || ExternAreaAddress() == first);
  EXPECT_EQ(ExternAreaSize(), 4096u);
  // Zero bytes are asked for, so no block is made and the address reads 0.
  ASSERT_TRUE(AllocateExternArea(0));
  EXPECT_EQ(ExternAreaAddress(), 0u);
  FreeExternArea();
  EXPECT_EQ(ExternAreaSize(), 0u);
}

// A stand-in compiler: "measures" a fixed size and writes a marker program.
struct FakeCompiler {
  // Counters and the last arguments live in static members so that the tests can read what the
  // loader passed; Install resets them.
  static inline int measures, compiles;
  static inline bool failCompile;
  static inline std::string lastPath;
  static inline int32_t lastImageSize;
  static inline uint32_t lastImage;
  // Always reports a 77-byte image, which the measuring test then expects as the context's
  // imageSize.
  static bool Measure(const char *path, uint32_t *size) {
    measures++;
    lastPath = path;
    *size = 77;
    return true;
  }
  // Records the path and the image it was handed, writes nothing into it, and fails only when
  // failCompile is set.
  static bool Compile(const char *path, VmContext *context) {
    compiles++;
    lastPath = path;
    lastImageSize = context->imageSize;
    lastImage = context->imageBase;
    return !failCompile;
  }
  static void Install() {
    measures = compiles = 0;
    failCompile = false;
    // The loader calls the first callback to size the image and the second to fill it.
    SetScriptCompiler({Measure, Compile});
  }
};

// Only names ending in .c or .C load; the scan steps over double-byte characters, so a lead byte
// hides the byte after it, whether that is a backslash or the dot; 259 bytes is the longest path
// accepted.
TEST(LoadScriptProgram, AcceptsOnlyScriptPaths) {
  FakeCompiler::Install();
  struct Case {
    std::string path;
    bool loads;
  };
  const Case cases[] = {
      {"main.c", true},
      {"SCRIPT\\MAIN.C", true},
      {"a.b/main.c", true},
      {"main.cpp", false},
      {"main", false},
      {"main.c/x", false},
      {"main.", false},
      {"\x83\x5C.c", true},                   // a double-byte name whose second byte is a backslash
      {"a\x81.c", false},                     // the '.' is the second byte of a double-byte character
      {std::string(257, 'a') + ".c", true},   // 259 bytes
      {std::string(258, 'a') + ".c", false},  // 260 bytes do not fit the path buffer
  };
  for (const Case &c : cases) {
    // An image size of 100 is passed, so the loader goes straight to Compile.
    VmContext *context = LoadScriptProgram(c.path.c_str(), 100, 1024);
    EXPECT_EQ(context != nullptr, c.loads) << c.path;
    if (context != nullptr) {
      // The compiler receives the path exactly as given.
      EXPECT_EQ(FakeCompiler::lastPath, c.path);
    }
    DestroyContext(context);
  }
  EXPECT_EQ(FakeCompiler::measures, 0);  // a configured size needs no measuring pass
}

// An image size of 0 makes the loader call Measure first and create the context with the 77 bytes
// it reports, before compiling into it.
TEST(LoadScriptProgram, MeasuresWhenNoSizeIsConfigured) {
  FakeCompiler::Install();
  VmContext *context = LoadScriptProgram("main.c", 0, 1024);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(FakeCompiler::measures, 1);
  EXPECT_EQ(FakeCompiler::compiles, 1);
  EXPECT_EQ(context->imageSize, 77);
  EXPECT_EQ(FakeCompiler::lastImageSize, 77);
  EXPECT_EQ(context->stackSize, 1024);
  DestroyContext(context);
}

// When Compile fails the loader returns null and frees the image block it had made; lastImage
// keeps that address so its freed state can be checked.
TEST(LoadScriptProgram, FailedCompileReleasesTheImage) {
  FakeCompiler::Install();
  FakeCompiler::failCompile = true;
  EXPECT_EQ(LoadScriptProgram("main.c", 4096, 1024), nullptr);
  EXPECT_EQ(FakeCompiler::compiles, 1);
  EXPECT_EQ(ArenaBlockSize(FakeCompiler::lastImage), 0u);
}

}  // namespace
