// The interpreter: opcode semantics, flags, frames, the stack test, slices,
// traps and runtime errors.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vm/arena.h"
#include "vm/opcodes.h"
#include "vm_fixture.h"

namespace {

// Returns the float's bit pattern, the form a register holds and a float literal in the source
// becomes.
uint32_t Fl(float f) { return std::bit_cast<uint32_t>(f); }

// A register index and the value it must hold once the program has ended.
struct RegisterValue {
  int reg;
  uint32_t value;
};

struct OpcodeCase {
  const char *name;
  const char *source;  // runs from the image start; "leave 0" ends it
  std::vector<RegisterValue> expect;
};

// Each program computes into registers; data follows the final leave.
const std::vector<OpcodeCase> kOpcodeCases = {
    {"xchg", "movl r1, $1\n movl r2, $2\n xchg r1, r2\n leave 0", {{1, 2}, {2, 1}}},
    {"move", "movl r2, $-5\n movl r1, r2\n leave 0", {{1, 0xFFFFFFFB}}},
    {"address constant", "movl r0, $a\n movl r1, $b\n sub r1, r0\n leave 0\n a: .long 0\n b: .long 0", {{1, 4}}},
    {"global loads extend",
     "movbl r0, d\n movsbl r1, d\n movwl r2, d\n movswl r3, d\n movl r4, d\n leave 0\n d: .byte 0xFF, 0x80, 0x34, 0x12",
     {{0, 0xFF}, {1, 0xFFFFFFFF}, {2, 0x80FF}, {3, 0xFFFF80FF}, {4, 0x123480FF}}},
    {"frame loads and lea",
     "movl r6, $d\n movbl r0, 1(r6)\n movsbl r1, 1(r6)\n movwl r2, 1(r6)\n movswl r3, 1(r6)\n movl r4, 1(r6)\n"
     " lea r5, -4(r6)\n sub r5, r6\n leave 0\n d: .byte 1, 0x80, 0x81, 0x82, 0x83",
     {{0, 0x80}, {1, 0xFFFFFF80}, {2, 0x8180}, {3, 0xFFFF8180}, {4, 0x83828180}, {5, 0xFFFFFFFC}}},
    {"pointer loads",
     "movl r5, $d\n movbl r0, (r5)\n movsbl r1, (r5)\n movwl r2, (r5)\n movswl r3, (r5)\n movl r4, (r5)\n leave 0\n"
     " d: .long 0x7654FFFE",
     {{0, 0xFE}, {1, 0xFFFFFFFE}, {2, 0xFFFE}, {3, 0xFFFFFFFE}, {4, 0x7654FFFE}}},
    {"global stores are narrow",
     "movl r1, $0x11223344\n movb a, r1\n movw b, r1\n movl c, r1\n movl r2, a\n movl r3, b\n movl r4, c\n leave 0\n"
     " a: .long 0xAAAAAAAA\n b: .long 0xAAAAAAAA\n c: .long 0",
     {{2, 0xAAAAAA44}, {3, 0xAAAA3344}, {4, 0x11223344}}},
    {"frame stores",
     "movl r6, $d\n movl r1, $0x11223344\n movb 0(r6), r1\n movw 4(r6), r1\n movl 9(r6), r1\n"
     " movl r2, 0(r6)\n movl r3, 4(r6)\n movl r4, 9(r6)\n leave 0\n d: .zero 16",
     {{2, 0x44}, {3, 0x3344}, {4, 0x11223344}}},
    {"pointer stores",
     "movl r5, $d\n movl r1, $-1\n movw (r5), r1\n movl r2, (r5)\n movl r1, $0x1234\n movb (r5), r1\n"
     " movl r3, (r5)\n movl (r5), r1\n movl r4, d\n leave 0\n d: .long 0",
     {{2, 0xFFFF}, {3, 0xFF34}, {4, 0x1234}}},
        // The first push keeps the pops off the last word of the stack, which no pop may take.
    {"push and pop", "movl r1, $7\n push $0\n push $5\n push r1\n pop r2\n pop r3\n leave 0", {{2, 7}, {3, 5}}},
    {"preop and postop",
     "movl r1, $v\n preop r1, 5\n movl r2, v\n movl r3, $v\n postop r3, -3\n movl r4, v\n leave 0\n v: .long 10",
     {{1, 15}, {2, 15}, {3, 15}, {4, 12}}},
    {"byte increments wrap and zero-extend",
     "movl r1, $b\n preinc (r1)\n movbl r5, b\n movl r2, $b\n predec (r2)\n movl r3, $b\n postdec (r3)\n"
     " movl r4, $b\n postinc (r4)\n movbl r0, b\n leave 0\n b: .byte 255",
     {{1, 0}, {5, 0}, {2, 255}, {3, 255}, {4, 254}, {0, 255}}},
    {"word increments wrap and zero-extend",
     "movl r1, $w\n @48 (r1)\n movwl r2, w\n movl r3, $w\n @45 (r3)\n movl r4, $w\n @46 (r4)\n"
     " movl r5, $w\n @47 (r5)\n movl r0, w\n leave 0\n w: .short 0, 0x1234",
     {{1, 0}, {2, 65535}, {3, 0}, {4, 0}, {5, 0}, {0, 0x12340000}}},
    {"set", "movl r1, $0\n set r1\n movl r2, $5\n set r2\n leave 0", {{1, 1}, {2, 0}}},
    {"add and sub wrap",
     "movl r1, $-1\n add r1, $2\n movl r2, $3\n movl r3, $5\n add r2, r3\n movl r4, $0\n sub r4, $1\n"
     " movl r5, $1\n sub r5, r3\n leave 0",
     {{1, 1}, {2, 8}, {4, 0xFFFFFFFF}, {5, 0xFFFFFFFC}}},
    {"multiply keeps the low word",
     "movl r1, $0x10001\n movl r2, $0x10001\n mul r1, r2\n movl r3, $-3\n movl r4, $7\n mul r3, r4\n leave 0",
     {{1, 0x00020001}, {3, static_cast<uint32_t>(-21)}}},
    {"division truncates towards zero",
     "movl r1, $-7\n movl r2, $2\n div r1, r2\n movl r3, $-7\n mod r3, r2\n movl r4, $7\n movl r5, $-2\n mod r4, r5\n"
     " leave 0",
     {{1, static_cast<uint32_t>(-3)}, {3, static_cast<uint32_t>(-1)}, {4, 1}}},
    {"INT_MIN by -1 wraps",
     "movl r1, $0x80000000\n movl r2, $-1\n div r1, r2\n movl r3, $0x80000000\n mod r3, r2\n leave 0",
     {{1, 0x80000000}, {3, 0}}},
    {"shift counts are taken modulo 32",
     "movl r1, $1\n movl r2, $33\n shl r1, r2\n movl r3, $0x80000000\n movl r4, $31\n shr r3, r4\n"
     " movl r5, $0x80000000\n sar r5, r4\n movl r0, $-16\n sar r0, r2\n leave 0",
     {{1, 2}, {3, 1}, {5, 0xFFFFFFFF}, {0, static_cast<uint32_t>(-8)}}},
    {"unary and bitwise",
     "movl r1, $5\n neg r1\n movl r2, $0x0F0F\n not r2\n movl r3, $0xFF00\n movl r4, $0x0FF0\n and r3, r4\n"
     " movl r5, $0xF000\n or r5, r4\n movl r0, $0xFFFF\n xor r0, r4\n leave 0",
     {{1, static_cast<uint32_t>(-5)}, {2, 0xFFFFF0F0}, {3, 0x0F00}, {5, 0xFFF0}, {0, 0xF00F}}},
    {"int and float conversions",
     "movl r1, $-3\n itof r1\n movl r2, a\n ftoi r2\n movl r3, b\n ftoi r3\n movl r4, c\n ftoi r4\n movl r5, n\n"
     " ftoi r5\n movl r0, d\n ftoi r0\n leave 0\n a: .float 3.9\n b: .float -3.9\n c: .float 1e10\n n: .long 0x7FC00000\n"
     " d: .float -2147483648",
     {{1, Fl(-3.0f)}, {2, 3}, {3, static_cast<uint32_t>(-3)}, {4, 0x80000000}, {5, 0x80000000}, {0, 0x80000000}}},
    {"float arithmetic",
     "movl r1, a\n movl r2, b\n fadd r1, r2\n movl r3, a\n fmul r3, r2\n movl r4, a\n movl r0, z\n fdiv r4, r0\n"
     " movl r5, a\n fneg r5\n leave 0\n a: .float 7.5\n b: .float 2\n z: .float 0",
     {{1, Fl(9.5f)}, {3, Fl(15.0f)}, {4, Fl(std::numeric_limits<float>::infinity())}, {5, Fl(-7.5f)}}},
    {"float remainder is exact and takes the dividend's sign",
     "movl r1, a\n movl r2, b\n fmod r1, r2\n movl r3, c\n fmod r3, r2\n movl r4, big\n movl r5, tenth\n fmod r4, r5\n"
     " leave 0\n a: .float 7.5\n b: .float 2\n c: .float -7.5\n big: .float 1e9\n tenth: .float 0.1",
     {{1, Fl(1.5f)}, {3, Fl(-1.5f)}, {4, Fl(std::fmod(1e9f, 0.1f))}}},
    // Runs the decoder fuses into chains that keep values in host registers;
    // the same shapes with a register shared must give what running them one
    // by one gives.
    {"two-dimensional index",
     "movl r6, $d\n movl r0, $4\n movl r2, 0(r6)\n movl r3, $100\n movl r4, 4(r6)\n mul r4, r3\n add r4, r2\n"
     " movl r1, $4\n movl r5, 0(r6)\n movl r3, $100\n movl r3, 4(r6)\n mul r3, r3\n add r3, r5\n leave 0\n"
     " d: .long 7, 3",
     {{0, 4}, {2, 7}, {4, 307}, {1, 4}, {5, 7}, {3, 16}}},
    {"two-dimensional element",
     "movl r6, $d\n movl r0, $4\n movl r2, 0(r6)\n movl r3, $1\n movl r4, 4(r6)\n mul r4, r3\n add r4, r2\n"
     " mul r4, r0\n movl r0, $d\n add r0, r4\n movl r0, (r0)\n leave 0\n d: .long 1, 1, 77",
     {{0, 77}, {2, 1}, {3, 1}, {4, 8}}},
    {"element through a scaled index",
     "movl r0, $4\n movl r5, $2\n movl r1, r5\n mul r5, r0\n movl r1, $d\n add r1, r5\n movl r1, (r1)\n leave 0\n"
     " d: .long 1, 2, 10",
     {{5, 8}, {1, 10}}},
    {"product added to a local",
     "movl r6, $d\n movl r2, $3\n movl r1, $5\n movl r4, r1\n mul r2, r1\n movl r0, 8(r6)\n add r0, r2\n"
     " movl 12(r6), r0\n movl r3, 12(r6)\n movl r4, r1\n mul r2, r1\n movl r2, 8(r6)\n add r2, r2\n"
     " movl 12(r6), r2\n movl r5, 12(r6)\n leave 0\n d: .long 0, 0, 10, 0",
     {{0, 25}, {3, 25}, {2, 20}, {5, 20}}},
    {"member through a pointer in a local",
     "movl r6, $d\n movl r0, $4\n movl r2, 0(r6)\n add r2, r0\n movl r2, (r2)\n movl r1, $8\n movl r3, 0(r6)\n"
     " add r3, r1\n movl (r3), r2\n movl r4, 8(r6)\n movl r1, $4\n movl r3, 0(r6)\n add r3, r1\n movl (r3), r3\n"
     " movl r5, 4(r6)\n sub r5, r6\n leave 0\n d: .long d, 9, 0",
     {{2, 9}, {4, 9}, {5, 4}}},
    {"loop over a local",
     "movl r6, $d\n movl r4, $0\n top: movl r0, 0(r6)\n cmp r0, $5\n jge out\n add r4, r0\n lea r1, 0(r6)\n"
     " postop r1, 1\n jmp top\n out: leave 0\n d: .long 0",
     {{4, 10}, {0, 5}, {1, 4}}},
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const OpcodeCase &c, std::ostream *os) { *os << c.name; }

class OpcodeTest : public VmTest, public testing::WithParamInterface<OpcodeCase> {};

// Each case must end normally; only the registers it lists are checked.
TEST_P(OpcodeTest, ComputesExpectedRegisters) {
  const OpcodeCase &c = GetParam();
  VmContext *context = Run(c.source);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->status, kEnded);
  for (const RegisterValue &e : c.expect) EXPECT_EQ(context->r[e.reg], e.value) << "r" << e.reg;
  DestroyContext(context);
}

INSTANTIATE_TEST_SUITE_P(Table, OpcodeTest, testing::ValuesIn(kOpcodeCases),
                         [](const testing::TestParamInfo<OpcodeCase> &info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "INT_MIN
                           // by -1 wraps" becomes INT_MIN_by__1_wraps.
                           for (const char *p = info.param.name; *p; p++) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

// Integer comparisons followed by each conditional jump must agree with C's
// relational operators, signed for jl/jg, unsigned for jb/ja.
TEST_F(VmTest, IntegerComparisonsDriveJumps) {
  // The values make signed and unsigned order disagree: 0x80000000 against 1 is less when signed
  // (jl jumps) but greater when unsigned (jb does not).
  const uint32_t values[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 5};
  struct Jump {
    const char *mnemonic;
    bool (*expected)(uint32_t, uint32_t);
  };
  const Jump jumps[] = {
      {"je", [](uint32_t a, uint32_t b) { return a == b; }},
      {"jne", [](uint32_t a, uint32_t b) { return a != b; }},
      {"jg", [](uint32_t a, uint32_t b) { return int32_t(a) > int32_t(b); }},
      {"jge", [](uint32_t a, uint32_t b) { return int32_t(a) >= int32_t(b); }},
      {"jl", [](uint32_t a, uint32_t b) { return int32_t(a) < int32_t(b); }},
      {"jle", [](uint32_t a, uint32_t b) { return int32_t(a) <= int32_t(b); }},
      {"ja", [](uint32_t a, uint32_t b) { return a > b; }},
      {"jae", [](uint32_t a, uint32_t b) { return a >= b; }},
      {"jb", [](uint32_t a, uint32_t b) { return a < b; }},
      {"jbe", [](uint32_t a, uint32_t b) { return a <= b; }},
  };
  // cmp r, r / cmp r, $N / sub r, r / sub r, $N all compare the same way.
  const char *compares[] = {"cmp r1, r2", "cmp r1, $%d", "sub r1, r2", "sub r1, $%d"};
  // 7 values by 7 values by 10 jumps by 4 compare forms make 1960 small programs.
  for (uint32_t a : values) {
    for (uint32_t b : values) {
      for (const Jump &jump : jumps) {
        for (const char *compare : compares) {
          char line[64];
          // Only the immediate forms contain %d, which takes b; the register forms ignore the
          // extra argument.
          std::snprintf(line, sizeof line, compare, static_cast<int>(b));
          // Values are written as signed decimals, so 0xFFFFFFFF becomes $-1.
          std::string source = "movl r1, $" + std::to_string(int32_t(a)) + "\n movl r2, $" +
                               std::to_string(int32_t(b)) + "\n movl r0, $0\n " + line + "\n " + jump.mnemonic +
                               " yes\n leave 0\n yes: movl r0, $1\n leave 0";
          VmContext *context = Run(source.c_str());
          ASSERT_NE(context, nullptr);
          EXPECT_EQ(context->r[0], jump.expected(a, b) ? 1u : 0u)
              << compare << " " << int32_t(a) << ", " << int32_t(b) << " then " << jump.mnemonic;
          DestroyContext(context);
        }
      }
    }
  }
}

// After fsub, Z means equal, including -0 against 0, and L means less; a NaN on either side sets
// neither, and B is always cleared.
TEST_F(VmTest, FloatComparisonFlags) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b;
    bool zero, less;
  };
  const Case cases[] = {{1, 2, false, true}, {2, 1, false, false}, {1.5f, 1.5f, true, false},
                        {-0.0f, 0.0f, true, false}, {nan, 1, false, false}, {1, nan, false, false},
                        {nan, nan, false, false}};
  for (const Case &c : cases) {
    // B is cleared even when an integer compare had set it.
    std::string source = "movl r0, $0\n cmp r0, $1\n movl r1, $" + std::to_string(int32_t(Fl(c.a))) +
                         "\n movl r2, $" + std::to_string(int32_t(Fl(c.b))) +
                         "\n fsub r1, r2\n movl r0, $0\n je eq\n jl lt\n leave 0\n"
                         " eq: movl r0, $1\n leave 0\n lt: movl r0, $2\n leave 0";
    // The cmp 0 with 1 sets L and B first, so these checks only pass if fsub overwrote them.
    VmContext *context = Run(source.c_str());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->zeroFlag, c.zero) << c.a << " - " << c.b;
    EXPECT_EQ(context->lessFlag, c.less) << c.a << " - " << c.b;
    EXPECT_EQ(context->belowFlag, 0);
    // je gives 1 and jl gives 2, so the jumps read the float result: 0 means neither was taken.
    EXPECT_EQ(context->r[0], c.zero ? 1u : c.less ? 2u : 0u);
    // A NaN difference need not have the same bits as the host's, so only ordered results are
    // compared.
    if (!std::isnan(c.a) && !std::isnan(c.b)) {
      EXPECT_EQ(context->r[1], Fl(c.a - c.b));
    }
    DestroyContext(context);
  }
}

// Words are little-endian, so the word 0xFF000000 is stored as 00 00 00 FF: zerob and zerow read
// only zeros and set Z, while zerol sees 0xFF and clears it.
TEST_F(VmTest, ZeroTestsSetOnlyZ) {
  // cmp 0 with 1 sets L and B; the zero tests must leave them alone.
  const char *tests[] = {"zerob z", "zerow z", "zerol z", "zerob 0(r6)", "zerow 0(r6)", "zerol 0(r6)"};
  for (const char *test : tests) {
    std::string source = std::string("movl r6, $z\n movl r0, $0\n cmp r0, $1\n ") + test +
                         "\n leave 0\n z: .long 0xFF000000";  // the low three bytes are zero
    VmContext *context = Run(source.c_str());
    ASSERT_NE(context, nullptr);
    bool zero = std::string(test).starts_with("zerol") ? false : true;
    EXPECT_EQ(context->zeroFlag, zero) << test;
    EXPECT_EQ(context->lessFlag, 1) << test;
    EXPECT_EQ(context->belowFlag, 1) << test;
    DestroyContext(context);
  }
}

// A function called the way the compiler calls one: arguments pushed last
// first, call, enter, frame loads, leave, ret, the caller drops the arguments.
TEST_F(VmTest, FramesFollowTheCallingConvention) {
  const char *source = R"(
        movl r1, $11
        movl r2, $22
        movl r3, $33
        movl r4, $44
        movl r5, $55
        movl r6, $66
        push $200          ; second argument
        push $100          ; first argument
        call f
        add r7, $8
        leave 0
    f:  enter 8
        movl r0, 8(r6)     ; first argument
        movl r1, 12(r6)    ; second argument
        sub r1, r0         ; 100
        movl -24(r6), r1   ; a local, below the saved registers
        movl r2, 0(r6)     ; saved r6
        movl r3, -4(r6)    ; saved r5
        movl r4, -20(r6)   ; saved r1
        movl r5, 4(r6)     ; return address
        movl ret_to, r5
        movl saved_r6, r2
        movl saved_r5, r3
        movl saved_r1, r4
        movl r0, -24(r6)
        leave 8
        ret
    ret_to: .long 0
    saved_r6: .long 0
    saved_r5: .long 0
    saved_r1: .long 0
  )";
  Assembly assembly;
  VmContext *context = AssembleContext(source, 4096, 0, &assembly);
  ASSERT_NE(context, nullptr);
  // The empty-stack top, which r7 must be back at once f and main have returned.
  uint32_t stackEnd = context->r[7];
  RunToEnd(context);
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->r[0], 100u);
  const uint32_t preserved[] = {0, 11, 22, 33, 44, 55, 66};
  // f overwrote r1 to r5, and leave restored them and r6 from the frame; r0 carries the result,
  // 200 - 100.
  for (int i = 1; i <= 6; i++) EXPECT_EQ(context->r[i], preserved[i]) << "r" << i;
  EXPECT_EQ(context->r[7], stackEnd);
  auto word = [&](const char *label) { return ScriptWord(assembly.labels.at(label)); };
  EXPECT_EQ(word("saved_r6"), 66u);
  EXPECT_EQ(word("saved_r5"), 55u);
  EXPECT_EQ(word("saved_r1"), 11u);
  // The return address is the add r7 right after the call (6 pushes of movl, 2 push, call).
  EXPECT_EQ(word("ret_to"), context->imageBase + 6 * 6 + 2 * 5 + 5);
  DestroyContext(context);
}

// The leave that ends main stops the machine without unwinding: r7 stays 40 bytes below the top,
// the 24 bytes of saved r6 and r1 to r5 plus 16 bytes of locals, and pc sits 16 bytes in, just
// past the leave.
TEST_F(VmTest, MainEndsAtItsLeaveBeforeItsRet) {
  VmContext *context = Run("enter 16\n movl r0, $7\n leave 16\n ret");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->r[0], 7u);
  EXPECT_EQ(context->pc, context->imageBase + 6 + 5 + 5);  // after the leave, the ret not run
  EXPECT_EQ(context->r[7], context->stackBase + 4096 - 40);
  DestroyContext(context);
}

// ret pops -1 into pc, and the machine treats that as the end of the thread.
TEST_F(VmTest, ReturnToMinusOneEndsAThread) {
  // A thread starts as if called with one argument and the return address -1.
  VmContext *context = Run("push $42\n push $-1\n jmp f\n f: enter 0\n movl r0, 8(r6)\n leave 0\n ret\n");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->r[0], 42u);
  EXPECT_EQ(context->pc, 0xFFFFFFFFu);
  DestroyContext(context);
}

// The push $0 keeps ret from popping the last word of the stack, which is refused; add r7 drops it
// afterwards.
TEST_F(VmTest, CallThroughRegister) {
  VmContext *context = Run("push $0\n movl r1, $f\n call r1\n add r7, $4\n leave 0\n f: movl r0, $9\n ret");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->r[0], 9u);
  DestroyContext(context);
}

// Each nop is one byte, so a 255-instruction slice leaves pc 255 bytes in, and the next slice runs
// the other 45 nops and the 5-byte leave.
TEST_F(VmTest, SliceRunsExactly255Instructions) {
  std::string source;
  for (int i = 0; i < 300; i++) source += "nop\n";
  source += "leave 0\n";
  VmContext *context = AssembleContext(source);
  ASSERT_NE(context, nullptr);
  RunSlice(context);
  EXPECT_EQ(context->status, kRunning);
  EXPECT_EQ(context->pc, context->imageBase + 255);
  RunSlice(context);  // 45 nops and the leave
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->pc, context->imageBase + 300 + 5);
  DestroyContext(context);
}

// With StopFlag already set, the slice returns before the movl, so pc and r0 are untouched.
TEST_F(VmTest, StopFlagPreventsAnyInstruction) {
  VmContext *context = AssembleContext("movl r0, $1\n leave 0");
  ASSERT_NE(context, nullptr);
  StopFlag.store(1);
  RunSlice(context);
  EXPECT_EQ(context->pc, context->imageBase);
  EXPECT_EQ(context->r[0], 0u);
  DestroyContext(context);
}

// Records the trap number and pc, sets r0 to 1234, and returns result, where nonzero ends the
// slice.
struct TrapLog {
  static inline int number;
  static inline uint32_t pc;
  static inline int result;
  static int Hook(int n, VmContext *context) {
    number = n;
    pc = context->pc;
    context->r[0] = 1234;
    return result;
  }
};

TEST_F(VmTest, TrapEndsTheSliceWhenTheHookSaysSo) {
  // The default hook ends the slice and does nothing else.
  VmContext *context = AssembleContext("trap 5\n movl r0, $1\n leave 0");
  ASSERT_NE(context, nullptr);
  RunSlice(context);
  EXPECT_EQ(context->pc, context->imageBase + 3);
  EXPECT_EQ(context->r[0], 0u);
  EXPECT_EQ(context->status, kRunning);
  DestroyContext(context);

  SetTrapHook(TrapLog::Hook);
  for (int result : {0, 1}) {
    TrapLog::result = result;
    // The 6-byte movl and the 3-byte trap put pc 9 bytes in; with result 0 the slice goes on, and
    // add r1, r0 makes 1 + 1234 = 1235.
    context = AssembleContext("movl r1, $1\n trap 326\n add r1, r0\n leave 0");
    ASSERT_NE(context, nullptr);
    RunSlice(context);
    EXPECT_EQ(TrapLog::number, 326);
    EXPECT_EQ(TrapLog::pc, context->imageBase + 6 + 3);  // the hook sees pc after the trap
    if (result == 0) {
      EXPECT_EQ(context->status, kEnded);  // the slice went on
      EXPECT_EQ(context->r[1], 1235u);
    } else {
      EXPECT_EQ(context->status, kRunning);
      EXPECT_EQ(context->pc, context->imageBase + 6 + 3);
    }
    DestroyContext(context);
  }
}

// A 16-byte stack holds 4 words: the fifth push, a call into a full stack, a pop that would reach
// the top, and a ret from empty each fail after moving r7; enter 100 on 64 bytes needs 24 saved
// bytes plus 100, giving 64 - 124 = -60.
TEST_F(VmTest, StackTestAtBothEnds) {
  struct Case {
    const char *name;
    const char *source;
    int32_t stackSize;
    int32_t r7FromBase;  // r7 - stackBase after the failure, left as moved
  };
  const Case cases[] = {
      {"push below the block", "push $1\n push $2\n push $3\n push $4\n push $5\n leave 0", 16, -4},
      {"pop of the last word", "push $1\n pop r0\n leave 0", 16, 16},
      {"ret from an empty stack", "ret", 16, 20},
      {"call into a full stack", "push $1\n push $2\n push $3\n push $4\n call f\n f: leave 0", 16, -4},
      {"enter past the start", "enter 100\n leave 100", 64, 64 - 124},
  };
  for (const Case &c : cases) {
    VmContext *context;
    std::string errors = RunCapturingErrors(c.source, &context, c.stackSize);
    ASSERT_NE(context, nullptr) << c.name;
    EXPECT_EQ(context->status, kFailed) << c.name;
    EXPECT_NE(errors.find("Stack overflow error."), std::string::npos) << c.name;
    EXPECT_EQ(static_cast<int32_t>(context->r[7] - context->stackBase), c.r7FromBase) << c.name;
    EXPECT_EQ(StopFlag.load(), 1) << c.name;
    StopFlag.store(0);
    DestroyContext(context);
  }
  // Filling the block exactly is allowed.
  VmContext *context = Run("push $1\n push $2\n push $3\n push $4\n pop r0\n add r7, $12\n leave 0", 16);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->status, kEnded);
  EXPECT_EQ(context->r[0], 4u);
  DestroyContext(context);
}

// Division or remainder by zero, a call to address 0, byte values 92 and 255 at pc, and registers
// r8 and r15 each stop the machine with a failed status, set StopFlag and show one error box.
TEST_F(VmTest, RuntimeErrorsStopTheMachine) {
  struct Case {
    const char *source;
    const char *message;
  };
  const Case cases[] = {
      {"movl r1, $7\n movl r2, $0\n div r1, r2\n leave 0", "Divide by zero error."},
      {"movl r1, $7\n movl r2, $0\n mod r1, r2\n leave 0", "Divide by zero error."},
      {"movl r1, $0\n call r1\n leave 0", "Out of memory error"},
      {".byte 92\n leave 0", "Invalid code error"},
      {".byte 255\n leave 0", "Invalid code error"},
      {"add r8, r1\n leave 0", "Invalid code error"},
      {"movl r15, $1\n leave 0", "Invalid code error"},
  };
  for (const Case &c : cases) {
    VmContext *context;
    std::string errors = RunCapturingErrors(c.source, &context);
    ASSERT_NE(context, nullptr) << c.source;
    EXPECT_EQ(context->status, kFailed) << c.source;
    EXPECT_EQ(StopFlag.load(), 1) << c.source;
    EXPECT_EQ(errors, std::string("ERROR : Error: ") + c.message + "\n" + kOutsideCode) << c.source;
    StopFlag.store(0);
    DestroyContext(context);
  }
  // A failed division leaves its register unchanged.
  VmContext *context;
  // The failed div never wrote r1, which still holds the 7 it was given.
  RunCapturingErrors("movl r1, $7\n movl r2, $0\n div r1, r2\n leave 0", &context);
  EXPECT_EQ(context->r[1], 7u);
  DestroyContext(context);
}

// At error level 0 a fault still fails the context, but no message is written.
TEST_F(VmTest, ErrorLevelZeroSilencesTheBox) {
  SetErrorLevel(0);
  VmContext *context;
  std::string errors = RunCapturingErrors(".byte 92", &context);
  EXPECT_EQ(context->status, kFailed);
  EXPECT_EQ(errors, "");
  DestroyContext(context);
}

}  // namespace
