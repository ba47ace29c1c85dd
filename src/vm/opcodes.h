// The instruction set: 92 opcodes, each described once.
//
// An instruction is one opcode byte followed by its operands, all little-endian
// and unaligned. A register byte holds two register numbers: L in the low
// four bits, H in the high four. Everything else about an opcode (the
// interpreter's dispatch table, the assembler used by tests, disassembly) is
// derived from this list.
//
// Columns: enum name, mnemonic, operand form, operand syntax, listing tabs.
// The syntax is the listing's: rL/rH are the register fields, $N an integer
// constant, $name an address constant, name an absolute address, d(r6) a
// frame displacement, _n a jump target, N a plain number. An instruction that
// names one register repeats it in its other field, except push (L = 7) and
// pop (H = 7). The listing sets the operands off the mnemonic with one tab or
// two; 0 lists the mnemonic alone (enter and leave print no size).
#pragma once

#include <cstdint>

enum class OperandForm : uint8_t {
  None,    // opcode only
  Code16,  // 16-bit built-in number
  Reg,     // register byte
  RegImm,  // register byte, then a 32-bit value
  Imm,     // 32-bit value
};

// clang-format off
#define TAMRIS_OPCODES(X)                                                                       \
  X(NOP,      "nop",    None,   "",           0)     /*  0 no operation */                      \
  X(TRAP,     "trap",   Code16, "N",          1)     /*  1 call built-in N via the trap hook */ \
  X(XCHG,     "xchg",   Reg,    "rL, rH",     1)     /*  2 swap rL and rH */                    \
  X(MOV,      "movl",   Reg,    "rL, rH",     1)     /*  3 rL = rH */                           \
  X(LOADI,    "movl",   RegImm, "rL, $N",     1)     /*  4 rL = N */                            \
  X(LOADA,    "movl",   RegImm, "rL, $name",  1)     /*  5 rL = N, an address */                \
  X(LDBU_A,   "movbl",  RegImm, "rL, name",   1)     /*  6 rL = zx [N]8 */                      \
  X(LDBS_A,   "movsbl", RegImm, "rL, name",   1)     /*  7 rL = sx [N]8 */                      \
  X(LDWU_A,   "movwl",  RegImm, "rL, name",   1)     /*  8 rL = zx [N]16 */                     \
  X(LDWS_A,   "movswl", RegImm, "rL, name",   1)     /*  9 rL = sx [N]16 */                     \
  X(LD_A,     "movl",   RegImm, "rL, name",   1)     /* 10 rL = [N]32 */                        \
  X(LEA,      "lea",    RegImm, "rL, d(r6)",  2)     /* 11 rL = r6 + d */                       \
  X(LDBU_F,   "movbl",  RegImm, "rL, d(r6)",  1)     /* 12 rL = zx [r6 + d]8 */                 \
  X(LDBS_F,   "movsbl", RegImm, "rL, d(r6)",  1)     /* 13 rL = sx [r6 + d]8 */                 \
  X(LDWU_F,   "movwl",  RegImm, "rL, d(r6)",  1)     /* 14 rL = zx [r6 + d]16 */                \
  X(LDWS_F,   "movswl", RegImm, "rL, d(r6)",  1)     /* 15 rL = sx [r6 + d]16 */                \
  X(LD_F,     "movl",   RegImm, "rL, d(r6)",  1)     /* 16 rL = [r6 + d]32 */                   \
  X(LDBU_P,   "movbl",  Reg,    "rL, (rH)",   1)     /* 17 rL = zx [rH]8 */                     \
  X(LDBS_P,   "movsbl", Reg,    "rL, (rH)",   1)     /* 18 rL = sx [rH]8 */                     \
  X(LDWU_P,   "movwl",  Reg,    "rL, (rH)",   1)     /* 19 rL = zx [rH]16 */                    \
  X(LDWS_P,   "movswl", Reg,    "rL, (rH)",   1)     /* 20 rL = sx [rH]16 */                    \
  X(LD_P,     "movl",   Reg,    "rL, (rH)",   1)     /* 21 rL = [rH]32 */                       \
  X(STB_A,    "movb",   RegImm, "name, rH",   1)     /* 22 [N]8 = rH */                         \
  X(STW_A,    "movw",   RegImm, "name, rH",   1)     /* 23 [N]16 = rH */                        \
  X(ST_A,     "movl",   RegImm, "name, rH",   1)     /* 24 [N]32 = rH */                        \
  X(STB_F,    "movb",   RegImm, "d(r6), rH",  1)     /* 25 [r6 + d]8 = rH */                    \
  X(STW_F,    "movw",   RegImm, "d(r6), rH",  1)     /* 26 [r6 + d]16 = rH */                   \
  X(ST_F,     "movl",   RegImm, "d(r6), rH",  1)     /* 27 [r6 + d]32 = rH */                   \
  X(STB_P,    "movb",   Reg,    "(rL), rH",   1)     /* 28 [rL]8 = rH */                        \
  X(STW_P,    "movw",   Reg,    "(rL), rH",   1)     /* 29 [rL]16 = rH */                       \
  X(ST_P,     "movl",   Reg,    "(rL), rH",   1)     /* 30 [rL]32 = rH */                       \
  X(PUSH,     "push",   Reg,    "rH",         1)     /* 31 r7 -= 4; test; [r7] = rH */          \
  X(PUSHI,    "push",   Imm,    "$N",         1)     /* 32 r7 -= 4; test; [r7] = N */           \
  X(POP,      "pop",    Reg,    "rL",         2)     /* 33 r7 += 4; test; rL = [r7 - 4] */      \
  X(ENTER,    "enter",  Imm,    "N",          0)     /* 34 build a frame with N bytes of locals */\
  X(LEAVE,    "leave",  Imm,    "N",          0)     /* 35 remove it, or end at the outermost */\
  X(CALL,     "call",   Imm,    "name",       1)     /* 36 push next; pc = N */                 \
  X(CALLR,    "call",   Reg,    "rH",         1)     /* 37 push next; pc = rH (0 is an error) */\
  X(RET,      "ret",    None,   "",           0)     /* 38 pop pc; -1 ends the program */       \
  X(PREOP,    "preop",  RegImm, "rL, N",      1)     /* 39 [rH]32 += N; rL = [rH]32 */          \
  X(POSTOP,   "postop", RegImm, "rL, N",      1)     /* 40 rL = [rH]32; [rH]32 += N */          \
  X(PREINCB,  "preinc", Reg,    "(rH)",       1)     /* 41 [rH]8 += 1; rL = new */              \
  X(POSTINCB, "postinc", Reg,    "(rH)",       1)    /* 42 rL = old; [rH]8 += 1 */              \
  X(PREDECB,  "predec", Reg,    "(rH)",       1)     /* 43 [rH]8 -= 1; rL = new */              \
  X(POSTDECB, "postdec", Reg,    "(rH)",       1)    /* 44 rL = old; [rH]8 -= 1 */              \
  X(PREINCW,  "preinc", Reg,    "(rH)",       1)     /* 45 [rH]16 += 1; rL = new */             \
  X(POSTINCW, "postinc", Reg,    "(rH)",       1)    /* 46 rL = old; [rH]16 += 1 */             \
  X(PREDECW,  "predec", Reg,    "(rH)",       1)     /* 47 [rH]16 -= 1; rL = new */             \
  X(POSTDECW, "postdec", Reg,    "(rH)",       1)    /* 48 rL = old; [rH]16 -= 1 */             \
  X(ZEROB_A,  "zerob",  Imm,    "name",       1)     /* 49 Z = [N]8 == 0 */                     \
  X(ZEROW_A,  "zerow",  Imm,    "name",       1)     /* 50 Z = [N]16 == 0 */                    \
  X(ZERO_A,   "zerol",  Imm,    "name",       1)     /* 51 Z = [N]32 == 0 */                    \
  X(ZEROB_F,  "zerob",  Imm,    "d(r6)",      1)     /* 52 Z = [r6 + d]8 == 0 */                \
  X(ZEROW_F,  "zerow",  Imm,    "d(r6)",      1)     /* 53 Z = [r6 + d]16 == 0 */               \
  X(ZERO_F,   "zerol",  Imm,    "d(r6)",      1)     /* 54 Z = [r6 + d]32 == 0 */               \
  X(CMP,      "cmp",    Reg,    "rL, rH",     2)     /* 55 flags from rL against rH */          \
  X(CMPI,     "cmp",    RegImm, "rL, $N",     2)     /* 56 flags from rL against N */           \
  X(SET,      "set",    Reg,    "rL",         2)     /* 57 rL = rH == 0 */                      \
  X(ADD,      "add",    Reg,    "rL, rH",     2)     /* 58 rL += rH */                          \
  X(ADDI,     "add",    RegImm, "rL, $N",     2)     /* 59 rL += N */                           \
  X(SUB,      "sub",    Reg,    "rL, rH",     2)     /* 60 flags as cmp; rL -= rH */            \
  X(SUBI,     "sub",    RegImm, "rL, $N",     2)     /* 61 flags as cmp; rL -= N */             \
  X(MUL,      "mul",    Reg,    "rL, rH",     2)     /* 62 rL *= rH, low 32 bits */             \
  X(DIV,      "div",    Reg,    "rL, rH",     2)     /* 63 rL /= rH, signed */                  \
  X(MOD,      "mod",    Reg,    "rL, rH",     2)     /* 64 rL %= rH, signed */                  \
  X(SHL,      "shl",    Reg,    "rL, rH",     2)     /* 65 rL <<= rH & 31 */                    \
  X(SHR,      "shr",    Reg,    "rL, rH",     2)     /* 66 rL >>= rH & 31, logical */           \
  X(SAR,      "sar",    Reg,    "rL, rH",     2)     /* 67 rL >>= rH & 31, arithmetic */        \
  X(NEG,      "neg",    Reg,    "rL",         2)     /* 68 rL = -rH */                          \
  X(NOT,      "not",    Reg,    "rL",         2)     /* 69 rL = ~rH */                          \
  X(AND,      "and",    Reg,    "rL, rH",     2)     /* 70 rL &= rH */                          \
  X(OR,       "or",     Reg,    "rL, rH",     2)     /* 71 rL |= rH */                          \
  X(XOR,      "xor",    Reg,    "rL, rH",     2)     /* 72 rL ^= rH */                          \
  X(JMP,      "jmp",    Imm,    "_n",         2)     /* 73 pc = N */                            \
  X(JE,       "je",     Imm,    "_n",         2)     /* 74 if Z */                              \
  X(JNE,      "jne",    Imm,    "_n",         2)     /* 75 if !Z */                             \
  X(JG,       "jg",     Imm,    "_n",         2)     /* 76 if !L && !Z */                       \
  X(JGE,      "jge",    Imm,    "_n",         2)     /* 77 if !L || Z */                        \
  X(JL,       "jl",     Imm,    "_n",         2)     /* 78 if L && !Z */                        \
  X(JLE,      "jle",    Imm,    "_n",         2)     /* 79 if L || Z */                         \
  X(JA,       "ja",     Imm,    "_n",         2)     /* 80 if !B && !Z */                       \
  X(JAE,      "jae",    Imm,    "_n",         2)     /* 81 if !B || Z */                        \
  X(JB,       "jb",     Imm,    "_n",         2)     /* 82 if B && !Z */                        \
  X(JBE,      "jbe",    Imm,    "_n",         2)     /* 83 if B || Z */                         \
  X(FTOI,     "ftoi",   Reg,    "rL",         2)     /* 84 rL = (int) f(rH), truncated */       \
  X(ITOF,     "itof",   Reg,    "rL",         2)     /* 85 rL = (float) rH */                   \
  X(FADD,     "fadd",   Reg,    "rL, rH",     2)     /* 86 f(rL) += f(rH) */                    \
  X(FSUB,     "fsub",   Reg,    "rL, rH",     2)     /* 87 float flags; f(rL) -= f(rH) */       \
  X(FMUL,     "fmul",   Reg,    "rL, rH",     2)     /* 88 f(rL) *= f(rH) */                    \
  X(FDIV,     "fdiv",   Reg,    "rL, rH",     2)     /* 89 f(rL) /= f(rH), IEEE */              \
  X(FMOD,     "fmod",   Reg,    "rL, rH",     2)     /* 90 f(rL) = exact remainder */           \
  X(FNEG,     "fneg",   Reg,    "rL",         2)     /* 91 f(rL) = -f(rH) */
// clang-format on

enum Opcode : uint8_t {
#define TAMRIS_OPCODE_ENUM(name, mnemonic, form, syntax, tabs) OP_##name,
  TAMRIS_OPCODES(TAMRIS_OPCODE_ENUM)
#undef TAMRIS_OPCODE_ENUM
  kOpcodeCount
};
static_assert(kOpcodeCount == 92 && OP_TRAP == 1 && OP_CMP == 55 && OP_FNEG == 91);

struct OpcodeInfo {
  const char *mnemonic;
  OperandForm form;
  const char *syntax;
  int tabs;
};

inline constexpr OpcodeInfo kOpcodeInfo[kOpcodeCount] = {
#define TAMRIS_OPCODE_INFO(name, mnemonic, form, syntax, tabs) {mnemonic, OperandForm::form, syntax, tabs},
    TAMRIS_OPCODES(TAMRIS_OPCODE_INFO)
#undef TAMRIS_OPCODE_INFO
};

// Bytes taken by an instruction of the given form, opcode included.
constexpr uint32_t InstructionLength(OperandForm form) {
  constexpr uint8_t lengths[] = {1, 3, 2, 6, 5};
  return lengths[static_cast<int>(form)];
}
