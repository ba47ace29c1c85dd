// The access-fault handler that turns a script's fault inside the arena into
// a jump back to the guard its thread armed.
#include "vm/access_guard.h"

#include <cstdint>

#include "platform/memory_faults.h"
#include "vm/arena.h"
#include "vm/code_cache.h"

thread_local constinit sigjmp_buf *AccessGuardTarget = nullptr;

namespace {

// Runs inside the fault; returning passes it on.
void OnAccessFault(uintptr_t address) {
  sigjmp_buf *const target = AccessGuardTarget;
  const auto base = reinterpret_cast<uintptr_t>(ArenaBase);
  if (target == nullptr || base == 0) return;
  // A fetch beyond the committed arena faults on its decoded slot first.
  const auto slots = reinterpret_cast<uintptr_t>(DecodedSlots);
  if (address - base < kArenaSpan || address - slots < kArenaSpan * sizeof(uint32_t)) siglongjmp(*target, 1);
}

}  // namespace

void InstallAccessGuard() { InstallAccessFaultHandler(OnAccessFault); }
