// Decoded code stays true to the image: a script or a built-in that writes
// into code that has run, or memory handed out anew, runs what is there now;
// fused runs keep the slice exact.
#include <cctype>
#include <cstring>

#include "vm/context.h"
#include "vm/opcodes.h"
#include "vm_fixture.h"

namespace {

struct Patch {
  const char *name;
  const char *source;
  uint32_t r3;
};

// Each program runs its code once (so it is decoded), changes it, and runs
// it again; r3 shows which code ran the second time.
const Patch kPatches[] = {
    {"a store over an immediate",
     "        movl r4, $0\n"
     "again:  movl r3, $1\n"  // fused with the add below; the store lands on its constant
     "        add r4, $1\n"
     "        cmp r4, $2\n"
     "        je done\n"
     "        movl r1, $again\n"
     "        add r1, $2\n"
     "        movl r2, $5\n"
     "        movl (r1), r2\n"
     "        jmp again\n"
     "done:   leave 0\n",
     5},
    {"a byte store over an opcode",
     "        movl r4, $0\n"
     "        movl r3, $10\n"
     "again:  add r3, $1\n"  // becomes sub r3, $1
     "        add r4, $1\n"
     "        cmp r4, $2\n"
     "        je done\n"
     "        movl r2, $61\n"
     "        movb again, r2\n"
     "        jmp again\n"
     "done:   leave 0\n",
     10},
    {"a store inside a fused run over the run's own jump",
     "        movl r6, $patch\n"
     "        movl r2, $0\n"
     "        movl r0, r2\n"
     "        add r0, r2\n"      // add, store and jump are one dispatch;
     "        movl 0(r6), r0\n"  // the store turns the jump into five nops
     "patch:  jmp away\n"
     "        movl r3, $7\n"
     "        leave 0\n"
     "away:   movl r3, $9\n"
     "        leave 0\n",
     7},
    {"a built-in's write",
     "        movl r4, $0\n"
     "again:  movl r3, $1\n"
     "        add r4, $1\n"
     "        cmp r4, $2\n"
     "        je done\n"
     "        trap 7\n"  // stores 6 over the constant of again
     "        jmp again\n"
     "done:   leave 0\n",
     6},
};

int PatchingHook(int, VmContext *context) {
  EXPECT_TRUE(ArenaStore(context->imageBase + 6 + 2, uint32_t{6}));
  return 0;
}

class CodeCacheTest : public VmTest, public testing::WithParamInterface<Patch> {};

TEST_P(CodeCacheTest, CodeWrittenAfterItRanIsRunAsWritten) {
  SetTrapHook(PatchingHook);
  VmContext *context = Run(GetParam().source);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->r[3], GetParam().r3);
  DestroyContext(context);
}

INSTANTIATE_TEST_SUITE_P(Table, CodeCacheTest, testing::ValuesIn(kPatches),
                         [](const testing::TestParamInfo<Patch> &info) {
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The allocator hands the block of a destroyed image to the next one; code
// written there by the host, as a loader writes an image, is decoded anew.
TEST_F(VmTest, NewImageInAReusedBlockRunsItsOwnCode) {
  const uint8_t first[] = {OP_LOADI, 0x00, 1, 0, 0, 0, OP_LEAVE, 0, 0, 0, 0};
  const uint8_t second[] = {OP_LOADI, 0x11, 2, 0, 0, 0, OP_LEAVE, 0, 0, 0, 0};
  VmContext *context = CreateContext(sizeof first, 4096);
  ASSERT_NE(context, nullptr);
  const uint32_t image = context->imageBase;
  std::memcpy(ArenaBase + image, first, sizeof first);
  RunToEnd(context);
  EXPECT_EQ(context->r[0], 1u);
  DestroyContext(context);

  context = CreateContext(sizeof second, 4096);
  ASSERT_NE(context, nullptr);
  if (context->imageBase != image) GTEST_SKIP() << "the block was not reused";
  std::memcpy(ArenaBase + image, second, sizeof second);
  RunToEnd(context);
  EXPECT_EQ(context->r[0], 0u);
  EXPECT_EQ(context->r[1], 2u);
  DestroyContext(context);
}

// A fused run charges each of its instructions; with fewer left than it
// has, its first runs alone and the slice still ends after 255.
TEST_F(VmTest, FusedRunsKeepTheSliceAt255Instructions) {
  struct Edge {
    const char *prologue, *run, *epilogue;
    int copies;
    uint32_t pc;  // after the first slice, from the image start
    int reg;
    uint32_t firstSlice, end;  // rReg after the first slice and at the end
  };
  const Edge edges[] = {
      // 127 pairs and the add of the next
      {"", "add r1, $1\n movl r0, $2\n", "leave 0\n", 150, 127 * 12 + 6, 1, 128, 150},
      // movl r6 and 42 chains of six are 253 instructions; two of the next end the slice
      {"movl r6, $d\n", "movl r0, $4\n movl r2, 0(r6)\n movl r3, $100\n movl r4, 4(r6)\n mul r4, r3\n add r4, r2\n",
       "leave 0\n d: .long 7, 3\n", 50, 6 + 42 * 28 + 12, 4, 307, 307},
  };
  for (const Edge &edge : edges) {
    std::string source = edge.prologue;
    for (int i = 0; i < edge.copies; i++) source += edge.run;
    source += edge.epilogue;
    VmContext *context = AssembleContext(source);
    ASSERT_NE(context, nullptr);
    RunSlice(context);
    EXPECT_EQ(context->status, kRunning) << edge.run;
    EXPECT_EQ(context->pc, context->imageBase + edge.pc) << edge.run;
    EXPECT_EQ(context->r[edge.reg], edge.firstSlice) << edge.run;
    for (int slice = 0; slice < 3 && context->status == kRunning; slice++) RunSlice(context);
    EXPECT_EQ(context->status, kEnded) << edge.run;
    EXPECT_EQ(context->r[edge.reg], edge.end) << edge.run;
    DestroyContext(context);
  }
}

}  // namespace
