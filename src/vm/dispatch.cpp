// Built-in dispatch.
#include "vm/dispatch.h"

#include "platform/error_box.h"
#include "vm/builtins.h"
#include "vm/code_locations.h"
#include "vm/interpreter.h"
#include "vm/opcodes.h"
#include "vm/script_settings.h"

std::recursive_mutex BuiltinLock;
VmContext *CurrentContext = nullptr;

// Read from the `add r7, $N` that the compiler places after every call with
// arguments; a call without arguments has none.
int PushedWords(const VmContext *context) {
  uint32_t returnAddress;
  if (!ArenaLoad(context->r[7], &returnAddress)) return 0;
  const uint8_t *next = ArenaView(returnAddress, 6);
  if (next == nullptr || next[0] != OP_ADDI || next[1] != 0x77) return 0;
  int32_t bytes = 0;
  ArenaLoad(returnAddress + 2, &bytes);
  return bytes / 4;
}

namespace {

// Where a refused call was made: the caller of the built-in's stub (trap,
// ret), found through the return address on top of the stack; a trap written
// in place, with no ret after it, is its own call.
std::string CallPlace(const VmContext *context) {
  uint32_t call = context->pc - 3;
  uint8_t next = 0;
  uint32_t returnAddress = 0;
  if (ArenaLoad(context->pc, &next) && next == OP_RET && ArenaLoad(context->r[7], &returnAddress))
    call = returnAddress - 1;  // the call instruction's last byte
  return DescribeFault(call, context->threadNumber);
}

int Refuse(VmContext *context) {
  ScriptErrors++;
  context->status = kFailed;
  StopFlag.store(1);
  return 1;
}

}  // namespace

int DispatchTrap(int number, VmContext *context) {
  if (number < 0 || number >= kBuiltinCount) {
    ErrorBoxAt(1, CallPlace(context), "Illegal code - #%d", number);
    return Refuse(context);
  }
  const BuiltinEntry &row = BuiltinTable[number];
  if (ScriptConfig.checkArgumentCounts && row.argc >= 0) {
    int pushed = PushedWords(context);
    if (row.argc != pushed) {
      ErrorBoxAt(1, CallPlace(context), row.argc > pushed ? "Not enough arguments. - %s" : "Too many arguments. - %s",
                 row.name);
      return Refuse(context);
    }
  }
  std::lock_guard lock(BuiltinLock);
  CurrentContext = context;
  uint32_t result = row.handler(BuiltinArgs{context->r[7] + 4});
  CurrentContext->r[0] = result;  // jump and longjmp may have replaced the context
  return row.kind;
}
