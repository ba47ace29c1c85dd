// Runs of instructions the decoder fuses into one dispatch: the shapes the
// compiler emits most (a local loaded and compared before a branch, a
// constant or a local loaded before an operation, an address formed and
// read, a local updated in place, the argument push and call, leave and ret).
//
// Each row names its instructions by opcode; JCC stands for any jump (the
// condition travels in the decoded slot) and LDK for a constant load of
// either kind. A run is fused wherever its bytes follow one another,
// whatever jumps there are into its middle: those land on the slot of the
// instruction they name, which is decoded on its own. ADDSP is the add to
// r7 that follows a call with arguments. No run holds another instruction
// that writes r6 or r7 through a register field. The longer chains, whose
// handlers are written out by hand, are in the interpreter.
#pragma once

// clang-format off
#define TAMRIS_FUSED_PAIRS(X) \
  X(CMPI, JCC)     X(CMP, JCC)      X(SUBI, JCC)     X(ZERO_F, JCC)   X(ZEROB_F, JCC)  \
  X(LD_F, JCC)     X(LDK, LD_F)     X(LD_F, LD_F)    X(LD_F, LDK)     X(LDK, ST_F)     \
  X(LD_F, ADD)     X(LD_F, SUB)     X(LD_F, MUL)     X(LD_F, PUSH)    X(LD_F, ST_F)    \
  X(LDK, ADD)      X(LDK, MUL)      X(LDK, LD_A)     X(LD_A, ADD)     X(LD_A, LD_F)    \
  X(ADD, LD_P)     X(ADD, LDBS_P)   X(ADD, LDBU_P)   X(ADD, ST_P)     X(ADD, STB_P)    \
  X(ADD, ST_F)     X(ADD, MUL)      X(ADD, LD_F)     X(MUL, ADD)      X(MUL, LDK)      \
  X(MUL, LD_F)     X(SUB, PUSH)     X(ADDSP, LDK)    X(ADDSP, ADD)    X(ADDSP, MOV)    \
  X(ADDSP, LD_F)    X(MOV, LD_F)     X(LD_P, MUL)     X(LD_P, ADD)     X(LEAVE, RET)    \
  X(PUSH, PUSH)    X(LDK, PUSH)     X(PUSHI, PUSH)   X(PUSH, CALL)    X(LEA, POSTOP)   \
  X(LD_F, LD_P)    X(LD_F, ST_P)    X(LD_P, NEG)     X(LD_P, CMPI)    X(LD_P, ST_F)    \
  X(LD_P, LD_F)    X(LD_P, LDK)     X(NEG, LDK)      X(LDK, CMPI)     X(MOD, LD_F)     \
  X(MOD, ADD)      X(SUB, LD_F)     X(ADD, ADD)      X(LEA, LD_F)     X(LDK, LEA)      \
  X(MUL, ST_F)     X(LD_A, ST_A)    X(LDK, ST_A)     X(ST_F, LD_F)    X(ST_F, LDK)

#define TAMRIS_FUSED_TRIPLES(X) \
  X(LD_F, ADD, ST_F)  X(LDK, LD_F, SUB)  X(PUSH, XCHG, CALL) \
  X(LDK, ADD, STB_P)  X(LDK, ADD, ST_P)    X(ADD, ST_F, JCC)   X(LD_F, LDK, ADD)  X(LDK, LD_F, ADD)  \
  X(LD_F, ADD, LD_P)  X(LD_P, CMPI, JCC)   X(LD_F, LD_P, ADD)  X(LDK, LD_F, MUL)  X(MUL, LDK, ADD)   \
  X(ADD, LD_P, MUL)   X(LD_F, LDK, MUL)    X(LD_F, SUB, PUSH)  X(LD_F, LD_F, ADD)  \
  X(LDK, ADD, LD_P)   X(LDK, ADD, LDBS_P)  X(LDK, ADD, LDBU_P)
// clang-format on
