// A small assembler for tests and benchmarks: the listing's syntax in,
// machine code out, so that a test reads like the listing it checks.
//
//   loop:   sub   r1, $1        ; one instruction per line, ';' comments
//           jne   loop
//           movl  r0, 8(r6)
//   data:   .long 5, data       ; also .byte, .short, .float, .zero N
//   name:   .asciz "b.c"        ; the bytes and a NUL
//
// Each line is matched against the operand syntax of every opcode with that
// mnemonic (src/vm/opcodes.h), so the table stays the one description of the
// instruction set. Numbers are decimal or 0x hex, optionally negative; a name
// is a label. "@N" in place of a mnemonic names opcode N, for the word forms
// of preinc/postinc/predec/postdec, which share their mnemonics.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vm/context.h"

struct Assembly {
  std::vector<uint8_t> code;
  std::map<std::string, uint32_t, std::less<>> labels;  // script addresses
  std::string error;                                    // "line N: ..." on failure
};

// Assembles source for code placed at script address origin.
bool Assemble(std::string_view source, uint32_t origin, Assembly *out);

// A context whose image holds the assembled source followed by extra zero
// bytes; null (with the error on stderr) when the source does not assemble.
VmContext *AssembleContext(std::string_view source, int32_t stackSize = 4096, int32_t extra = 0,
                           Assembly *assembly = nullptr);

// Runs slices until the context stops running or StopFlag is set, at most
// maxSlices; returns the number of slices run.
int RunToEnd(VmContext *context, int maxSlices = 1000000);
