// Shared set-up for machine tests: every test starts with StopFlag clear, the
// default trap hook and error boxes enabled, and leaves them that way.
#pragma once

#include <gtest/gtest.h>

#include "assembler.h"
#include "platform/error_box.h"
#include "vm/arena.h"
#include "vm/interpreter.h"

// The 32-bit word at a script address (0xDEADBEEF when it is not mapped).
inline uint32_t ScriptWord(uint32_t address) {
  uint32_t value = 0xDEADBEEF;
  ArenaLoad(address, &value);
  return value;
}

// The line under a runtime error raised in code that has no code locations,
// as every assembled program here.
inline const std::string kOutsideCode = "    at an address outside compiled code, thread 0\n";

class VmTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    StopFlag.store(0);
    SetTrapHook(nullptr);
    SetErrorLevel(1);
  }

  // Assembles and runs source to its end; the context is the caller's.
  static VmContext *Run(const char *source, int32_t stackSize = 4096) {
    VmContext *context = AssembleContext(source, stackSize);
    if (context != nullptr) RunToEnd(context);
    return context;
  }

  // Runs source and returns what it printed through the error box.
  static std::string RunCapturingErrors(const char *source, VmContext **context, int32_t stackSize = 4096) {
    testing::internal::CaptureStderr();
    *context = Run(source, stackSize);
    return testing::internal::GetCapturedStderr();
  }
};
