// Code locations: the lookup by address at the edges of runs and images, the
// table going with its image, and the line under each kind of runtime error
// naming the instruction (or the call) that failed.
#include "vm/code_locations.h"

#include "script_fixture.h"

namespace {

// A table for an assembled program: the run starting at each label gets the
// line given, in function "main" unless the label starts with "s_" (a stub).
CodeLocations TableOf(const Assembly &assembly, uint32_t image,
                      const std::vector<std::pair<const char *, uint32_t>> &lines) {
  CodeLocations table;
  table.files = {"t.c"};
  table.functions = {"main"};
  for (const auto &[label, line] : lines) {
    bool stub = std::string_view(label).starts_with("s_");
    table.runs.push_back({assembly.labels.at(label) - image, line, 0, stub ? kNoFunction : uint16_t{0}});
  }
  table.codeLength = static_cast<uint32_t>(assembly.code.size());
  return table;
}

TEST(CodeLocations, LookupAtTheEdgesOfRunsAndImages) {
  const uint32_t image = 0x7F000000;
  CodeLocations table;
  table.files = {"main.c", "inc/a.h"};
  table.functions = {"main", "helper"};
  table.runs = {{0, 3, 0, kNoFunction}, {5, 12, 0, 0}, {9, 4, 1, 1}};
  table.codeLength = 12;
  RegisterCodeLocations(image, table);
  CodeLocations other = table;
  other.codeLength = 4;
  RegisterCodeLocations(image + 100, other);

  struct Case {
    uint32_t address;
    const char *line;  // null: no place
  };
  const Case cases[] = {
      {image - 1, nullptr},
      {image, "    at main.c(3), thread 2"},
      {image + 4, "    at main.c(3), thread 2"},
      {image + 5, "    at main.c(12) in main, thread 2"},
      {image + 8, "    at main.c(12) in main, thread 2"},
      {image + 9, "    at inc/a.h(4) in helper, thread 2"},
      {image + 11, "    at inc/a.h(4) in helper, thread 2"},
      {image + 12, nullptr},  // the code ends here; data may follow
      {image + 99, nullptr},
      {image + 100, "    at main.c(3), thread 2"},
      {image + 104, nullptr},
  };
  for (const Case &c : cases) {
    CodeLocation place;
    EXPECT_EQ(FindCodeLocation(c.address, &place), c.line != nullptr) << std::hex << c.address;
    EXPECT_EQ(DescribeFault(c.address, 2),
              c.line != nullptr ? c.line : "    at an address outside compiled code, thread 2")
        << std::hex << c.address;
  }

  // A table whose runs start after the code's first byte leaves that byte
  // without a place.
  table.runs = {{2, 7, 0, 0}};
  RegisterCodeLocations(image, table);
  CodeLocation place;
  EXPECT_FALSE(FindCodeLocation(image + 1, &place));
  EXPECT_TRUE(FindCodeLocation(image + 2, &place));
  EXPECT_EQ(place.line, 7u);

  DropCodeLocations(image);
  DropCodeLocations(image + 100);
  EXPECT_FALSE(FindCodeLocation(image + 2, &place));
  EXPECT_FALSE(FindCodeLocation(image + 100, &place));
}

TEST(CodeLocations, GoWithTheirImage) {
  VmContext *context = CreateContext(64, 1024);
  ASSERT_NE(context, nullptr);
  CodeLocations table;
  table.files = {"main.c"};
  table.runs = {{0, 1, 0, kNoFunction}};
  table.codeLength = 8;
  RegisterCodeLocations(context->imageBase, table);
  VmContext *clone = CloneContext(context, 0);
  ASSERT_NE(clone, nullptr);
  const uint32_t image = context->imageBase;
  CodeLocation place;
  DestroyContext(context);
  EXPECT_TRUE(FindCodeLocation(image, &place)) << "the clone still runs the image";
  DestroyContext(clone);
  EXPECT_FALSE(FindCodeLocation(image, &place));
}

struct FailureCase {
  const char *source;
  const char *message;
  const char *line;  // the line under the message
};

// Runs each case's program with a table giving line k to label lk (and 9 to
// s_stub) on the thread, and checks what the failure printed.
void ExpectFailures(const std::vector<FailureCase> &cases, int32_t stackSize, int32_t thread) {
  for (const FailureCase &c : cases) {
    Assembly assembly;
    VmContext *context = AssembleContext(c.source, stackSize, 0, &assembly);
    ASSERT_NE(context, nullptr) << c.source;
    context->threadNumber = thread;
    std::vector<std::pair<const char *, uint32_t>> lines = {{"l1", 1}, {"l2", 2}, {"l3", 3}, {"l4", 4}};
    if (assembly.labels.count("s_stub") != 0) lines.push_back({"s_stub", 9});
    RegisterCodeLocations(context->imageBase, TableOf(assembly, context->imageBase, lines));
    testing::internal::CaptureStderr();
    RunToEnd(context);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("ERROR : Error: ") + c.message + "\n" + c.line + "\n")
        << c.source;
    EXPECT_EQ(context->status, kFailed) << c.source;
    StopFlag.store(0);
    DestroyContext(context);
  }
}

// Each error names the instruction that failed, not one near it; a jump to
// a computed target that leaves the code names no line at all.
TEST_F(VmTest, RuntimeErrorsNameTheFailingInstruction) {
  ExpectFailures(
      {
          {"l1: movl r1, $7\n l2: movl r2, $0\n l3: div r1, r2\n l4: leave 0", "Divide by zero error.",
           "    at t.c(3) in main, thread 6"},
          {"l1: push $5\n l2: movl r2, (r7)\n l3: movl r1, $0\n l4: movl r0, (r1)", "Access violation error.",
           "    at t.c(4) in main, thread 6"},
          {"l1: movl r1, $0\n l2: movl r2, $9\n l3: movb (r1), r2\n l4: leave 0", "Access violation error.",
           "    at t.c(3) in main, thread 6"},
          {"l1: push $0x100\n l2: movl r1, (r7)\n l3: call r1\n l4: leave 0", "Access violation error.",
           "    at an address outside compiled code, thread 6"},
          {"l1: push $0\n push $0x100\n l2: movl r2, (r7)\n l3: ret\n l4: leave 0", "Access violation error.",
           "    at an address outside compiled code, thread 6"},
          {"l1: movl r0, $4\n movl r5, $0\n movl r1, r5\n l2: mul r5, r0\n movl r1, $0\n add r1, r5\n"
           " l3: movl r1, (r1)\n l4: leave 0",
           "Access violation error.", "    at t.c(3) in main, thread 6"},
          {"l1: push $1\n l2: push $2\n l3: call l4\n l4: push $3", "Stack overflow error.",
           "    at t.c(3) in main, thread 6"},
      },
      8, 6);
}

// A refused built-in call names the line of the call to the stub, found
// through the return address; a trap written in place names its own line.
TEST_F(ScriptTest, RefusedCallsNameTheCallingLine) {
  ScriptConfig.checkArgumentCounts = true;
  ExpectFailures(
      {
          {"l1: push $1\n l2: call s_stub\n l3: add r7, $4\n l4: leave 0\n s_stub: trap 30\n ret",
           "Not enough arguments. - gcopy", "    at t.c(2) in main, thread 0"},
          {"l1: movl r1, $s_stub\n l2: call r1\n l3: leave 0\n l4: leave 0\n s_stub: trap 327\n ret", "Illegal code - #327",
           "    at t.c(2) in main, thread 0"},
          {"l1: push $1\n l2: push $2\n l3: trap 327\n l4: leave 0\n s_stub: ret", "Illegal code - #327",
           "    at t.c(3) in main, thread 0"},
      },
      4096, 0);
}

}  // namespace
