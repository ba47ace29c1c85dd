// The register machine: runs a context in slices of at most 255 instructions.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/context.h"

// Non-zero makes every script thread stop. Written by any thread.
extern std::atomic<int32_t> StopFlag;

// Counts the programs stopped by a runtime error or a refused built-in call
// (not by `exit`), so the host can tell how a session ended.
extern std::atomic<int32_t> ScriptErrors;

// Called for `trap N`; a non-zero result ends the slice after the trap.
using TrapHook = int (*)(int number, VmContext *context);

// Installs the trap hook; null restores the default, which does nothing and
// returns 1.
void SetTrapHook(TrapHook hook);

// Runs at most 255 instructions of the context, fewer when it ends, fails,
// traps into a built-in that ends the slice, or StopFlag is set. Returns 1.
// When a slice ends only because it ran its 255 instructions, another asks
// whether the next one may follow at once; it does the caller's work between
// slices, and a slice that follows so costs no return and no new guard.
using NextSlice = bool (*)(void *state);
int RunSlice(VmContext *context, NextSlice another = nullptr, void *state = nullptr);

// The runtime errors by index, with their messages; the last is a script
// access to unmapped script memory.
#define TAMRIS_RUNTIME_ERRORS(X)            \
  X(DivideByZero, "Divide by zero error.")  \
  X(NullCall, "Out of memory error")        \
  X(StackOverflow, "Stack overflow error.") \
  X(InvalidCode, "Invalid code error")      \
  X(AccessViolation, "Access violation error.")

enum RuntimeError {
#define TAMRIS_RUNTIME_ERROR_ENUM(name, message) k##name,
  TAMRIS_RUNTIME_ERRORS(TAMRIS_RUNTIME_ERROR_ENUM)
#undef TAMRIS_RUNTIME_ERROR_ENUM
};

// Shows the error's message at level 1, with the line that says where the
// instruction at the script address instruction came from; fails the
// context and sets StopFlag.
void RaiseRuntimeError(VmContext *context, RuntimeError error, uint32_t instruction);
