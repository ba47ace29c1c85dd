// Built-in dispatch.
#include "vm/dispatch.h"

#include "platform/error_box.h"
#include "vm/builtins.h"
#include "vm/host_config.h"
#include "vm/interpreter.h"
#include "vm/opcodes.h"

std::recursive_mutex BuiltinLock;
VmContext *CurrentContext = nullptr;

// Read from the `add r7, $N` that the compiler places after every call with
// arguments; a call without arguments has none.
int PushedWords(const VmContext *context) {
  uint32_t returnAddress;
  if (!ArenaLoad(context->r[7], &returnAddress)) return 0;
  const uint8_t *next = ArenaSpan(returnAddress, 6);
  if (next == nullptr || next[0] != OP_ADDI || next[1] != 0x77) return 0;
  int32_t bytes = 0;
  ArenaLoad(returnAddress + 2, &bytes);
  return bytes / 4;
}

namespace {

int Refuse(VmContext *context) {
  ScriptErrors++;
  context->status = kFailed;
  StopFlag.store(1);
  return 1;
}

}  // namespace

int DispatchTrap(int number, VmContext *context) {
  if (number < 0 || number >= kBuiltinCount) {
    ErrorBox(1, "Illegal code - #%d", number);
    return Refuse(context);
  }
  const BuiltinEntry &row = BuiltinTable[number];
  if (Config.debugMode != 0 && row.argc >= 0) {
    int pushed = PushedWords(context);
    if (row.argc != pushed) {
      ErrorBox(1, row.argc > pushed ? "Not enough arguments. - %s" : "Too many arguments. - %s", row.name);
      return Refuse(context);
    }
  }
  std::lock_guard lock(BuiltinLock);
  CurrentContext = context;
  uint32_t result = row.handler(BuiltinArgs{context->r[7] + 4});
  CurrentContext->r[0] = result;  // jump and longjmp may have replaced the context
  return row.kind;
}
