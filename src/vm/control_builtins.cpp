// The control built-ins: jump, call, exit, setjmp and longjmp.
//
// They act on the calling script thread's program stack. jump and longjmp
// may destroy the context whose trap is running; the interpreter touches
// nothing of it after a slice-ending built-in, and the dispatcher stores the
// result into whatever CurrentContext names afterwards.
#include <string>

#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/script_settings.h"
#include "vm/threads.h"

namespace {

// Compiles the program named by the script string at address, or null.
VmContext *LoadNamedProgram(uint32_t address) {
  std::string_view path;
  if (!ArenaString(address, &path)) return nullptr;
  return LoadScriptProgram(std::string(path).c_str(), ScriptConfig.programSize, ScriptConfig.stackSize);
}

// The calling thread, or null when the new program cannot run there.
ScriptThread *ThreadForNewProgram(VmContext *next) {
  ScriptThread *thread = ThreadOf(CurrentContext);
  if (thread == nullptr || StopFlag.load() != 0) {
    DestroyContext(next);
    return nullptr;
  }
  next->threadNumber = CurrentContext->threadNumber;
  return thread;
}

// jump(path): the new program takes the caller's place; nothing returns.
uint32_t Jump(BuiltinArgs args) {
  VmContext *next = LoadNamedProgram(args.word(0));
  if (next == nullptr) return 0;
  ScriptThread *thread = ThreadForNewProgram(next);
  if (thread == nullptr) return 0;
  VmContext *old = CurrentContext;
  thread->programs[thread->top] = next;
  CurrentContext = next;
  DestroyContext(old);
  return 1;
}

// call(path): the new program runs above the caller, whose `call` returns
// what the new program's main returns.
uint32_t Call(BuiltinArgs args) {
  VmContext *next = LoadNamedProgram(args.word(0));
  if (next == nullptr) return 0;
  ScriptThread *thread = ThreadForNewProgram(next);
  if (thread == nullptr) return 0;
  if (thread->top + 1 >= kProgramStackDepth) {
    DestroyContext(next);
    return 0;
  }
  thread->programs[++thread->top] = next;
  return 1;
}

uint32_t Exit(BuiltinArgs) {
  CurrentContext->status = kFailed;
  return 0;
}

// setjmp(buffer): the context as it will be after the stub's ret, with the
// program's depth on the thread in r0.
uint32_t SetJmp(BuiltinArgs args) {
  VmContext saved = *CurrentContext;
  ArenaLoad(saved.r[7], &saved.pc);
  saved.r[7] += 4;
  ScriptThread *thread = ThreadOf(CurrentContext);
  saved.r[0] = thread != nullptr ? static_cast<uint32_t>(thread->top) : 0;
  ArenaStore(args.word(0), saved);
  return 0;
}

// longjmp(buffer, value): back to the setjmp of the buffer, which then returns
// value (1 for 0), ending the programs entered by `call` since. Refused with 0
// when the buffer belongs to another thread, a program that has ended or a
// function that has returned.
uint32_t LongJmp(BuiltinArgs args) {
  // The arguments lie on the stack of a program this may end: read them first.
  uint32_t value = args.word(1);
  VmContext saved;
  ScriptThread *thread = ThreadOf(CurrentContext);
  if (thread == nullptr || !ArenaLoad(args.word(0), &saved)) return 0;
  int32_t depth = static_cast<int32_t>(saved.r[0]);
  if (saved.threadNumber != CurrentContext->threadNumber || depth < 0 || depth > thread->top) return 0;
  VmContext *target = thread->programs[depth];
  if (target->imageBase != saved.imageBase || target->stackBase != saved.stackBase || target->r[7] > saved.r[7])
    return 0;
  while (thread->top > depth) {
    DestroyContext(thread->programs[thread->top]);
    thread->programs[thread->top--] = nullptr;
  }
  // The buffer lies in script memory, where scripts can change it: the fields
  // that describe the context's memory stay the host's own.
  saved.imageRefCount = target->imageRefCount;
  saved.imageSize = target->imageSize;
  saved.stackSize = target->stackSize;
  *target = saved;
  CurrentContext = target;
  return value != 0 ? value : 1;
}

const BuiltinBinding kControlBuiltins[] = {
    {BI_jump, Jump}, {BI_call, Call}, {BI_exit, Exit}, {BI_setjmp, SetJmp}, {BI_longjmp, LongJmp},
};

}  // namespace

void BindControlBuiltins() { BindBuiltins(kControlBuiltins); }
