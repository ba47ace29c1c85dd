// Built-in dispatch and the control built-ins: the table, illegal numbers,
// the debug argument check, kinds, jump, call, exit, setjmp and longjmp.
#include <algorithm>

#include "script_fixture.h"

namespace {

// Kind 0 rows let the slice go on after the call and kind 1 rows end it (see the handler test
// below); 74 rows are kind 0, and an argc of -1 marks a variadic row such as gtextf or log_out.
TEST(BuiltinTable, RowsFollowTheList) {
  EXPECT_EQ(std::count_if(std::begin(BuiltinTable), std::end(BuiltinTable), [](auto &row) { return row.kind == 0; }),
            74);
  struct Row {
    int number;
    const char *name;
    int kind, argc;
  };
  // Numbers 0 and 326 are the first and last rows; 327, used below, lies one past the table.
  const Row rows[] = {{0, "jump", 1, 1},      {57, "sp_flag", 0, 1},     {62, "sp_set", 0, 7},
                      {88, "gtextf", 1, -1},  {194, "memswap", 1, 3},    {195, "srand", 0, 1},
                      {225, "kf_getkey", 0, 4}, {226, "find_first", 1, 2}, {262, "hash32", 0, 1},
                      {263, "dir_getpath", 1, 2}, {326, "log_out", 1, -1}};
  for (const Row &row : rows) {
    EXPECT_STREQ(BuiltinTable[row.number].name, row.name);
    EXPECT_EQ(BuiltinTable[row.number].kind, row.kind) << row.name;
    EXPECT_EQ(BuiltinTable[row.number].argc, row.argc) << row.name;
  }
}

// A trap with a number past the last row shows an error box, marks the context failed and sets
// StopFlag for every thread.
TEST_F(ScriptTest, IllegalBuiltinNumberStopsTheMachine) {
  VmContext *context;
  std::string errors = RunCapturingErrors("trap 327\n leave 0", &context);
  EXPECT_EQ(errors, "ERROR : Error: Illegal code - #327\n" + kOutsideCode);
  EXPECT_EQ(context->status, kFailed);
  EXPECT_EQ(StopFlag.load(), 1);
  DestroyContext(context);
}

// Stubs for built-ins the machine does not implement itself; unbound rows
// answer 0, which is all these tests need.
const char kGraphicsStubs[] = R"(
  b_gcopy:   trap 30
             ret
  b_ginit:   trap 25
             ret
  b_sprintf: trap 259
             ret
)";

// Emits n push lines with the values 0 to n-1.
std::string Pushes(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += " push $" + std::to_string(i) + "\n";
  return text;
}

// gcopy takes 6 arguments and ginit 0; with checking on, a call that drops a different number of
// bytes with its add r7 is refused before movl r1 runs, so r1 stays 0; with checking off every
// case runs to the end.
TEST_F(ScriptTest, DebugModeChecksArgumentCounts) {
  struct Case {
    const char *call;
    int pushed;
    const char *error;  // null: the call goes through
  };
  const Case cases[] = {
      {"b_gcopy", 5, "Not enough arguments. - gcopy"},
      {"b_gcopy", 7, "Too many arguments. - gcopy"},
      {"b_gcopy", 6, nullptr},
      {"b_ginit", 0, nullptr},  // no arguments: no add r7 follows the call
      {"b_ginit", 1, "Too many arguments. - ginit"},
      {"b_sprintf", 3, nullptr},  // variadic rows are never checked
      {"b_sprintf", 0, nullptr},
  };
  // The same cases run first with checking on, then with it off.
  for (int debug : {1, 0}) {
    ScriptConfig.checkArgumentCounts = debug;
    for (const Case &c : cases) {
      std::string source = "enter 0\n" + Pushes(c.pushed) + " call " + c.call + "\n" +
                           (c.pushed > 0 ? " add r7, $" + std::to_string(4 * c.pushed) + "\n" : "") +
                           " movl r1, $1\n leave 0\n" + kGraphicsStubs;
      VmContext *context;
      std::string errors = RunCapturingErrors(source.c_str(), &context);
      ASSERT_NE(context, nullptr);
      // Only a case with an expected message, run with checking on, should fail.
      bool fails = debug != 0 && c.error != nullptr;
      EXPECT_EQ(errors, fails ? std::string("ERROR : Error: ") + c.error + "\n" + kOutsideCode : "")
          << c.call << " " << c.pushed;
      EXPECT_EQ(context->status, fails ? kFailed : kEnded) << c.call << " " << c.pushed;
      // r1 becomes 1 only by the movl after the call, so 0 shows the program stopped at the call.
      EXPECT_EQ(context->r[1], fails ? 0u : 1u);
      // A failure leaves StopFlag set, which would keep the next context from running even one
      // instruction.
      StopFlag.store(0);
      DestroyContext(context);
    }
  }
}

// Handler copies its first three argument words and returns 0xABCD, which reaches the script in
// r0; Device returns 0.
struct Recorder {
  static inline uint32_t args[3];
  // word(0) is the last word pushed, which is the first argument in source order.
  static uint32_t Handler(BuiltinArgs a) {
    for (int k = 0; k < 3; k++) args[k] = a.word(k);
    return 0xABCD;
  }
  static uint32_t Device(BuiltinArgs) { return 0; }
};

TEST_F(ScriptTest, HandlersGetArgumentsInSourceOrderAndKindDecidesTheSlice) {
  // rand is a kind 0 row, malloc a kind 1 row.
  const BuiltinBinding bindings[] = {{BI_rand, Recorder::Handler}, {BI_malloc, Recorder::Device}};
  // The bindings replace the handlers of these two rows; BindVmBuiltins at the end puts the
  // machine's own handlers back for later tests.
  BindBuiltins(bindings);
  VmContext *context = AssembleContext(R"(
        enter 0
        push $30          ; arguments are pushed last first
        push $20
        push $10
        call pure
        add r7, $12
        movl r1, r0
        call device
        movl r2, $2
        leave 0
  pure:   trap 196
          ret
  device: trap 187
          ret
  )");
  ASSERT_NE(context, nullptr);
  // One slice runs the rand stub (trap 196, kind 0) and carries on to movl r1, then stops after
  // the malloc stub (trap 187, kind 1), before movl r2 runs.
  RunSlice(context);
  EXPECT_EQ(Recorder::args[0], 10u);
  EXPECT_EQ(Recorder::args[1], 20u);
  EXPECT_EQ(Recorder::args[2], 30u);
  EXPECT_EQ(context->r[1], 0xABCDu);  // the slice went on after the kind 0 call
  EXPECT_EQ(context->r[2], 0u);       // and ended at the kind 1 call
  EXPECT_EQ(context->status, kRunning);
  // The next slices finish the program, so movl r2, $2 runs.
  RunToEnd(context);
  EXPECT_EQ(context->r[2], 2u);
  DestroyContext(context);
  BindVmBuiltins();
}

// b_exit stops the whole machine through StopFlag and counts one session end; the report after it
// never runs.
TEST_F(ScriptTest, ExitEndsTheSessionWithoutConfirmation) {
  int thread = Start("enter 0\n push $1\n call report\n add r7, $4\n call b_exit\n"
                     " push $2\n call report\n add r7, $4\n leave 0");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  EXPECT_EQ(Reports(), std::vector<uint32_t>{1});
  EXPECT_EQ(StopFlag.load(), 1);
  EXPECT_EQ(SessionEnds(), 1);
}

// A program that returns from main finishes its thread without touching StopFlag or the session.
TEST_F(ScriptTest, ProgramEndingNormallyEndsOnlyItsThread) {
  int thread = Start("enter 0\n push $1\n call report\n add r7, $4\n leave 0");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  EXPECT_EQ(StopFlag.load(), 0);
  EXPECT_EQ(SessionEnds(), 0);
}

// Calls setjmp, reports what it returned, then longjmps with 0 and with 5.
TEST_F(ScriptTest, LongjmpReturnsToSetjmpWithItsValue) {
  // step lives in the image, so it keeps counting across longjmps while registers are restored;
  // pass 1 longjmps with 0, which setjmp returns as 1, pass 2 with 5, and pass 3 leaves, giving
  // the reports 0, 1, 5.
  int thread = Start(R"(
        enter 0
        push $buf
        call b_setjmp
        add r7, $4
        push r0
        call report
        add r7, $4
        movl r1, step
        add r1, $1
        movl step, r1
        cmp r1, $1
        je first
        cmp r1, $2
        je second
        leave 0
  first:  push $0
        push $buf
        call b_longjmp
        add r7, $8
        leave 0
  second: push $5
        push $buf
        call b_longjmp
        add r7, $8
        leave 0
  step:   .long 0
  buf:    .zero 64
  )");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  EXPECT_EQ(Reports(), (std::vector<uint32_t>{0, 1, 5}));
  EXPECT_EQ(StopFlag.load(), 0);
}

// Three longjmps are refused: one through buf after f, which filled it, has returned; one through
// buf2 with its depth word (offset 32) set to 3; and one with its thread word (offset 0) set to
// 31. Each returns 0, is reported, and the program goes on; buf2's own setjmp returns 0 once and
// is never jumped back to.
TEST_F(ScriptTest, LongjmpRefusesStaleOrForeignBuffers) {
  // Each longjmp below must fail with 0 and let the program go on.
  int thread = Start(R"(
        enter 0
        call f              ; f calls setjmp and returns
        push $7
        push $buf
        call b_longjmp      ; the function that called setjmp has returned
        add r7, $8
        push r0
        call report
        add r7, $4
        push $buf2
        call b_setjmp
        add r7, $4
        cmp r0, $0
        jne done
        movl r1, $3
        movl depth2, r1     ; a depth above the thread's
        push $7
        push $buf2
        call b_longjmp
        add r7, $8
        push r0
        call report
        add r7, $4
        movl r1, $0
        movl depth2, r1
        movl r1, $31
        movl thread2, r1    ; another thread's buffer
        push $7
        push $buf2
        call b_longjmp
        add r7, $8
        push r0
        call report
        add r7, $4
  done: leave 0
  f:    enter 0
        push $buf
        call b_setjmp
        add r7, $4
        leave 0
        ret
  buf:     .zero 64
  buf2:
  thread2: .long 0
           .zero 28
  depth2:  .long 0
           .zero 28
  )");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  EXPECT_EQ(Reports(), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(StopFlag.load(), 0);
}

// The extern area holds what programs share across call and jump.
std::string ExternWord(int index) { return std::to_string(ExternAreaAddress() + 4 * index); }

// The jump buffer sits in the extern area so that b.c, a program with its own image, can reach it;
// its longjmp with 9 unwinds out of b.c and back into the caller's setjmp, so neither 99 nor 98 is
// reported. r5 holds setjmp's result across the report call, which can change r0.
TEST_F(ScriptTest, LongjmpLeavesProgramsEnteredByCall) {
  ASSERT_TRUE(AllocateExternArea(4096));
  AddScript("b.c", "enter 0\n push $2\n call report\n add r7, $4\n push $9\n push $" + ExternWord(0) +
                       "\n call b_longjmp\n add r7, $8\n push $99\n call report\n add r7, $4\n leave 0");
  int thread = Start("enter 0\n push $" + ExternWord(0) +
                     "\n call b_setjmp\n add r7, $4\n movl r5, r0\n push r0\n call report\n add r7, $4\n"
                     " cmp r5, $0\n jne done\n"
                     " push $path\n call b_call\n add r7, $4\n push $98\n call report\n add r7, $4\n"
                     " done: leave 0\n path: .asciz \"b.c\"");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  // setjmp 0, b.c runs and jumps back, setjmp 9; nothing after either call.
  EXPECT_EQ(Reports(), (std::vector<uint32_t>{0, 2, 9}));
  FreeExternArea();
}

// Each program increments a shared depth and calls itself; the call that
// would make a 33rd program on the thread returns 0, and every other call
// returns what the called program's main returned (7).
TEST_F(ScriptTest, CallNestsThirtyOneDeep) {
  ASSERT_TRUE(AllocateExternArea(4096));
  std::string depth = ExternWord(0);
  AddScript("deep.c", "enter 0\n movl r1, " + depth + "\n add r1, $1\n movl " + depth +
                          ", r1\n push $path\n call b_call\n add r7, $4\n push r0\n call report\n add r7, $4\n"
                          " movl r0, $7\n leave 0\n path: .asciz \"deep.c\"");
  int thread = Start("enter 0\n push $path\n call b_call\n add r7, $4\n push r0\n call report\n add r7, $4\n"
                     " leave 0\n path: .asciz \"deep.c\"");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  std::vector<uint32_t> expected(32, 7);
  expected[0] = 0;
  EXPECT_EQ(Reports(), expected);
  EXPECT_EQ(ScriptWord(ExternAreaAddress()), 31u);
  FreeExternArea();
}

// A b_jump to a file that fails to load returns 0 and the program continues; a b_jump that loads
// next.c replaces the running program, so only 0 and next.c's 2 are reported.
TEST_F(ScriptTest, JumpReplacesTheProgram) {
  AddScript("next.c", "enter 0\n push $2\n call report\n add r7, $4\n leave 0");
  int thread = Start(R"(
        enter 0
        push $missing
        call b_jump       ; a file that does not load: 0, and the program goes on
        add r7, $4
        push r0
        call report
        add r7, $4
        push $next
        call b_jump
        add r7, $4
        push $1           ; never reached
        call report
        add r7, $4
        leave 0
  missing: .asciz "missing.c"
  next:    .asciz "next.c"
  )");
  ASSERT_GE(thread, 0);
  ASSERT_TRUE(WaitFinished(thread));
  EXPECT_EQ(Reports(), (std::vector<uint32_t>{0, 2}));
}

}  // namespace
