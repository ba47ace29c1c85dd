// Wild script accesses never reach host memory: a fault inside the arena stops
// the script with "Access violation error."; faults anywhere else are not
// swallowed.
#include "vm/access_guard.h"

#include <csetjmp>
#include <cstdlib>
#include <thread>

#include "vm/arena.h"
#include "vm_fixture.h"

namespace {

const std::string kViolation = "ERROR : Error: Access violation error.\n" + kOutsideCode;

std::string Store(uint32_t address) {
  return "movl r1, $" + std::to_string(static_cast<int32_t>(address)) +
         "\n movl r2, $0x5A5A5A5A\n movl (r1), r2\n leave 0";
}

TEST_F(VmTest, NullAccessStopsTheProgram) {
  const char *programs[] = {
      "movl r1, $0\n movl (r1), r1\n leave 0",    // write at 0
      "movl r0, 0x100\n leave 0",                 // read through an absolute address
      "movl r6, $0\n movl r0, 16(r6)\n leave 0",  // frame-relative off a null frame
      "movl r1, $0xFFFF\n movbl r0, (r1)\n leave 0",
      "jmp 0\n",  // fetching code from the guard
  };
  for (const char *program : programs) {
    VmContext *context;
    std::string errors = RunCapturingErrors(program, &context);
    ASSERT_NE(context, nullptr) << program;
    EXPECT_EQ(errors, kViolation) << program;
    EXPECT_EQ(context->status, kFailed) << program;
    EXPECT_EQ(StopFlag.load(), 1) << program;
    StopFlag.store(0);
    DestroyContext(context);
  }
}

TEST_F(VmTest, WildWritesStayInTheArena) {
  // Addresses across the whole 32-bit space: unmapped ones fault, mapped ones
  // (other blocks of script memory) take the write. Either way the host lives on.
  VmContext *victim = CreateContext(64, 1024);
  ASSERT_NE(victim, nullptr);
  const uint32_t addresses[] = {
      0x10000, victim->stackBase + 8, 0x7FFFFFFC, 0x80000000, 0xC0000000, 0xFFFFFFF0, 0xFFFFFFFE, 0xFFFFFFFF};
  for (uint32_t address : addresses) {
    bool mapped = ArenaSpan(address, 4) != nullptr;
    VmContext *context;
    std::string errors = RunCapturingErrors(Store(address).c_str(), &context);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->status, mapped ? kEnded : kFailed) << std::hex << address;
    EXPECT_EQ(errors, mapped ? "" : kViolation) << std::hex << address;
    StopFlag.store(0);
    DestroyContext(context);
  }
  EXPECT_EQ(ScriptWord(victim->stackBase + 8), 0x5A5A5A5Au);
  DestroyContext(victim);
}

TEST_F(VmTest, GuardWorksOnEveryScriptThread) {
  SetErrorLevel(0);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&failed] {
      for (int i = 0; i < 50; i++) {
        VmContext *context = AssembleContext("movl r1, $0x20\n movl (r1), r1\n leave 0");
        // Each thread runs its own slice even when another has set StopFlag.
        while (context->status == kRunning) {
          StopFlag.store(0);
          RunSlice(context);
        }
        failed += context->status == kFailed;
        DestroyContext(context);
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 200);
}

using AccessGuardDeathTest = VmTest;

volatile int *volatile g_nowhere = nullptr;

TEST_F(AccessGuardDeathTest, HostFaultsAreNotSwallowed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(ArenaReserve());
  // Outside the interpreter, even a fault on the arena is a host bug.
  EXPECT_DEATH(ArenaBase[0] = 1, "");
  EXPECT_DEATH(*g_nowhere = 1, "");
  // With a guard armed, a fault off the arena is still the host's.
  EXPECT_DEATH(
      {
        sigjmp_buf guard;
        if (sigsetjmp(guard, 0) == 0) {
          AccessGuardTarget = &guard;
          *g_nowhere = 1;
        }
        std::exit(0);  // came back: swallowed
      },
      "");
}

}  // namespace
