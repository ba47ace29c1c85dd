// Arbitrary bytes as a program image: whatever the code does, the host must
// survive it. Wild accesses end as runtime errors, never as host faults.
#include <cstring>

#include "platform/error_box.h"
#include "vm/arena.h"
#include "vm/interpreter.h"

namespace {

// Odd built-in numbers end the slice, even ones let it go on.
int Trap(int number, VmContext *) { return number & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (SetErrorLevel(0), SetTrapHook(Trap), true);
  (void)ready;
  if (size > 65536) return 0;
  VmContext *context = CreateContext(static_cast<int32_t>(size), 4096);
  if (context == nullptr) return 0;
  if (size > 0) std::memcpy(ArenaSpan(context->imageBase, static_cast<uint32_t>(size)), data, size);
  for (int slice = 0; slice < 64 && context->status == kRunning; slice++) RunSlice(context);
  DestroyContext(context);
  StopFlag.store(0);
  return 0;
}
