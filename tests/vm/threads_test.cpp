// Script threads: starting, suspending, sleeping, ending, refusals and the
// host's stop sequence.
#include <chrono>

#include "script_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the thread built-ins leave in r0 when they refuse a request, as these tests expect.
constexpr uint32_t kRefused = 0xFFFFFFFF;

// thd_begin(entry, argument, suspended, stack size), result in r0.
std::string Begin(const std::string &entry, const std::string &argument, bool suspended, int stackSize = 0) {
  // CallLine pushes the last argument first, so the entry label is the first argument and the
  // stack size the last.
  return CallLine("b_thd_begin", {"$" + entry, argument, suspended ? "$1" : "$0", "$" + std::to_string(stackSize)});
}

std::string Report(const std::string &operand) { return CallLine("report", {operand}); }

// Sleeps in 1 ms steps until the global word at label is non-zero.
std::string WaitFor(const std::string &label) {
  // The loop label is built from the watched label, so one program can wait only once on any given
  // label; b_sleep overwrites r0 while r1 holds the word being tested.
  return " wait_" + label + ": " + CallLine("b_sleep", {"$1"}) + " movl r1, " + label + "\n cmp r1, $0\n je wait_" +
         label + "\n";
}

TEST_F(ScriptTest, SuspendedThreadRunsWhenItsCountReachesZero) {
  // The thread starts with a suspend count of 1: suspending it raises the count to 2, each resume
  // lowers it, and the flag read after the 30 ms sleep shows it has not yet run; the worker copies
  // its argument from 8(r6) into flag, giving the final 42.
  int main = Start(" enter 0\n" + Begin("worker", "$42", true) + " movl r5, r0\n" + Report("r5") +
                   CallLine("b_thd_suspend", {"r5"}) + Report("r0") +   // 2
                   CallLine("b_thd_resume", {"r5"}) + Report("r0") +    // 1
                   CallLine("b_sleep", {"$30"}) + " movl r1, flag\n" + Report("r1") +  // still 0
                   CallLine("b_thd_resume", {"r5"}) + Report("r0") +    // 0: it runs
                   CallLine("b_thd_resume", {"r5"}) + Report("r0") +    // 0: not suspended
                   WaitFor("flag") + " movl r1, flag\n" + Report("r1") + " leave 0\n"
                   "worker: enter 0\n movl r1, 8(r6)\n movl flag, r1\n leave 0\n ret\n"
                   "flag: .long 0\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitFinished(main));
  std::vector<uint32_t> reports = Reports();
  ASSERT_EQ(reports.size(), 7u);
  // The first report is the worker's thread number, a slot below 32 and not the main thread's.
  EXPECT_NE(reports[0], static_cast<uint32_t>(main));
  EXPECT_LT(reports[0], 32u);
  EXPECT_EQ(std::vector<uint32_t>(reports.begin() + 1, reports.end()), (std::vector<uint32_t>{2, 1, 0, 0, 0, 42}));
}

TEST_F(ScriptTest, NewThreadStackSizes) {
  // Main is started with an 8192-byte stack and never finishes, because nothing sets "never"; the
  // fixture's TearDown stops it.
  int main = Start(" enter 0\n" + Begin("worker", "$0", true, 100) + Report("r0") + Begin("worker", "$0", true, 0) +
                       Report("r0") + Begin("worker", "$0", true, 5000) + Report("r0") + WaitFor("never") +
                       " leave 0\n worker: ret\n never: .long 0\n",
                   8192);
  ASSERT_GE(main, 0);
  // Waits for the reports rather than for main to finish, since main keeps waiting.
  ASSERT_TRUE(WaitUntil([] { return ReportCount() == 3; }));
  std::vector<uint32_t> threads = Reports();
  const int32_t expected[] = {1024, 8192, 5000};  // 100 rounds up; 0 takes the caller's
  for (int i = 0; i < 3; i++) {
    ASSERT_LT(threads[i], 32u);
    // Suspended threads run no slice, so their programs hold still.
    EXPECT_EQ(ScriptThreads[threads[i]].programs[0]->stackSize, expected[i]);
  }
}

TEST_F(ScriptTest, SleepLetsOtherThreadsRun) {
  auto start = Clock::now();
  // The counter thread is not suspended, so it increments count while main sleeps; a non-zero
  // count shows that it ran in the meantime.
  int main = Start(" enter 0\n" + Begin("counter", "$0", false) + CallLine("b_sleep", {"$100"}) +
                   " movl r1, count\n" + Report("r1") + " leave 0\n"
                   "counter: movl r1, count\n add r1, $1\n movl count, r1\n jmp counter\n"
                   "count: .long 0\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitUntil([] { return ReportCount() == 1; }));
  // Wake-up times are whole ticks, so the sleep may end up to a millisecond early.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(99));
  EXPECT_GT(Reports()[0], 0u);
}

TEST_F(ScriptTest, ThirtyThirdThreadIsRefused) {
  std::string source = " enter 0\n";
  // Main already holds one of the 32 slots, so only 31 requests can succeed.
  for (int i = 0; i < 32; i++) source += Begin("worker", "$0", true) + Report("r0");
  int main = Start(source + " leave 0\n worker: ret\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitFinished(main));
  std::vector<uint32_t> reports = Reports();
  ASSERT_EQ(reports.size(), 32u);
  // Only the first 31 results are sorted; the last one stays in place as the refused request.
  // Their numbers are 1 to 31, which leaves slot 0 to main.
  std::sort(reports.begin(), reports.end() - 1);
  for (uint32_t i = 0; i < 31; i++) EXPECT_EQ(reports[i], i + 1);
  EXPECT_EQ(reports[31], kRefused);
}

TEST_F(ScriptTest, FinishedThreadFreesItsSlot) {
  // The 200 ms sleep gives the worker time to return and free its slot after setting flag, so the
  // second request receives the same number.
  int main = Start(" enter 0\n" + Begin("worker", "$0", false) + Report("r0") + WaitFor("flag") +
                   CallLine("b_sleep", {"$200"}) + Begin("worker", "$0", false) + Report("r0") + " leave 0\n"
                   "worker: movl r1, $1\n movl flag, r1\n ret\n flag: .long 0\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitFinished(main));
  std::vector<uint32_t> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_NE(reports[0], kRefused);
}

TEST_F(ScriptTest, ThreadNumbersOutOfRangeOrFreeAreRefused) {
  // Thread numbers 32 and -1 are out of range and 17 is a free slot; suspend and resume refuse
  // these with kRefused, while thd_end returns 0.
  int main = Start(" enter 0\n" + CallLine("b_thd_suspend", {"$32"}) + Report("r0") +
                   CallLine("b_thd_suspend", {"$-1"}) + Report("r0") + CallLine("b_thd_resume", {"$17"}) +
                   Report("r0") + CallLine("b_thd_end", {"$17"}) + Report("r0") + CallLine("b_thd_end", {"$32"}) +
                   Report("r0") + " leave 0\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitFinished(main));
  EXPECT_EQ(Reports(), (std::vector<uint32_t>{kRefused, kRefused, kRefused, 0, 0}));
}

// The target keeps calling built-ins, so it is often waiting for the lock the
// caller holds; thd_end must not wait while holding it.
TEST_F(ScriptTest, EndingAnotherThreadWaitsForItWithoutTheLock) {
  // "busy" keeps calling b_thd_resume on a free slot, so it is often inside a built-in when main
  // calls thd_end on it; thd_end returns 1 on success.
  int main = Start(" enter 0\n" + Begin("busy", "$0", false) + " movl r5, r0\n" + WaitFor("started") +
                   CallLine("b_thd_end", {"r5"}) + Report("r0") + Report("r5") + " leave 0\n"
                   "busy: enter 0\n movl r1, $1\n movl started, r1\n"
                   "again: " + CallLine("b_thd_resume", {"$31"}) + " jmp again\n"
                   "started: .long 0\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitFinished(main));
  std::vector<uint32_t> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], 1u);
  ASSERT_LT(reports[1], 32u);
  EXPECT_TRUE(ScriptThreads[reports[1]].finished.load());
  EXPECT_FALSE(ScriptThreads[reports[1]].handle.joinable());  // its slot is free again
}

TEST_F(ScriptTest, ThreadCanEndItself) {
  // The worker starts suspended so that main can store its number in "me" before resuming it; the
  // worker then reads "me" to end itself.
  int main = Start(" enter 0\n" + Begin("worker", "$0", true) + " movl me, r0\n" +
                   CallLine("b_thd_resume", {"r0"}) + WaitFor("done") + " leave 0\n"
                   "worker: enter 0\n" + Report("$1") + " movl r1, $1\n movl done, r1\n movl r1, me\n" +
                   CallLine("b_thd_end", {"r1"}) + Report("$2") + " leave 0\n ret\n"
                   "me: .long 0\n done: .long 0\n");
  ASSERT_GE(main, 0);
  ASSERT_TRUE(WaitFinished(main));
  // Waits until every started thread has finished, so any code after the worker's thd_end would
  // already have run.
  ASSERT_TRUE(WaitUntil([] {
    for (auto &thread : ScriptThreads)
      if (thread.handle.joinable() && !thread.finished.load()) return false;
    return true;
  }));
  EXPECT_EQ(Reports(), std::vector<uint32_t>{1});  // nothing after thd_end ran
  // A thread ending itself leaves the stop flag at zero.
  EXPECT_EQ(StopFlag.load(), 0);
}

// Threads that run, sleep, are suspended, and wait in a built-in for the UI
// thread: the stop sequence ends them all, every time.
TEST_F(ScriptTest, StopAllScriptsEndsEveryKindOfThread) {
  // Two running loops, one long sleeper, one suspended thread and one thread blocked in b_wait_ui,
  // which spins until the host hook ServeUi clears its request.
  const std::string source = " enter 0\n" + Begin("busy", "$0", false) + Begin("sleeper", "$0", false) +
                             Begin("busy", "$0", true) + Report("$1") + Begin("waiter", "$0", false) +
                             WaitFor("never") + " leave 0\n"
                             "busy: jmp busy\n"
                             "sleeper: " + CallLine("b_sleep", {"$1000000"}) + " jmp sleeper\n"
                             "waiter: " + CallLine("b_wait_ui") + " jmp waiter\n"
                             "never: .long 0\n";
  // Repeated to expose races in the stop sequence; calling SetUp again clears the reports and the
  // UI request before each round.
  for (int round = 0; round < 100; round++) {
    SetUp();
    int main = Start(source);
    ASSERT_GE(main, 0) << round;
    // Waits until the waiter is blocked inside the built-in, so every kind of thread exists before
    // the stop begins.
    ASSERT_TRUE(WaitUntil([] { return ReportCount() == 1 && UiRequested(); })) << round;
    StopAllScripts();
    EXPECT_EQ(RunningScriptThreads.load(), 0) << round;
    EXPECT_EQ(StopFlag.load(), 0) << round;
    for (auto &thread : ScriptThreads) ASSERT_FALSE(thread.handle.joinable()) << round;
  }
}

}  // namespace
