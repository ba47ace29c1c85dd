// Script memory: one 4 GiB arena.
//
// Scripts are 32-bit programs: every value they hold, pointers included, is a
// 32-bit word. On a 64-bit host we reserve 4 GiB + 64 KiB of address space
// once, and a script address is an offset into it: the host pointer is
// ArenaBase + address. Everything a script can address (program images,
// stacks, the extern area, malloc blocks, buffers that built-ins hand out)
// is allocated here; host-only state never is.
//
// Addresses below 0x10000 are never mapped (the null guard), nor the 64 KiB
// past 2^32, so any 1-, 2- or 4-byte access the interpreter makes stays inside
// the reservation. Pages are made accessible as the allocator's top grows;
// what lies above it faults too. A fault inside the arena on a script thread
// becomes a runtime error (access_guard.h) instead of a crash.
//
// The allocator keeps its bookkeeping in host memory, never beside the
// blocks, so a script that writes past its blocks cannot corrupt it, and
// freeing an address that is not a live block is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr uint32_t kArenaNullGuard = 0x10000;
inline constexpr uint64_t kArenaSpan = (uint64_t{1} << 32) + 0x10000;
inline constexpr uint32_t kArenaAlign = 16;

// Host address of script address 0; null until ArenaReserve succeeds.
extern uint8_t *ArenaBase;

// Reserves the address space and installs the access guard. Idempotent and
// thread-safe; false when the reservation fails.
bool ArenaReserve();

// Who owns a block. Scripts can read and write every block, but free and
// resize only their own: a stack, a program image or a plane's pixels
// released by a script would leave the host writing to memory it lost.
enum class ArenaOwner : uint8_t { Script, Host };

// Allocates size bytes aligned to kArenaAlign (zero-filled when asked) and
// returns the script address, or 0 when the arena cannot satisfy it.
// A size of 0 allocates a minimal block.
uint32_t ArenaAlloc(uint32_t size, bool zeroed, ArenaOwner owner = ArenaOwner::Script);

// Resizes a block as realloc does: address 0 allocates, the contents are kept
// up to the smaller size, growing in place where the following space is free.
// Returns the new address, or 0 (the old block untouched) on failure or when
// address is not a live script block.
uint32_t ArenaRealloc(uint32_t address, uint32_t size);

// Releases a block; 0 and addresses that are not live blocks are ignored,
// and so are host blocks when the caller is a script.
void ArenaFree(uint32_t address, ArenaOwner caller = ArenaOwner::Host);

// Usable size of the live block at address, or 0 when there is none.
uint32_t ArenaBlockSize(uint32_t address);

// Checked access for built-ins: the host pointer of [address, address + size)
// when that range lies wholly in mapped script memory, otherwise null.
// A range that touches the null guard, reaches unmapped pages or wraps past
// 2^32 is refused; an empty range is always accepted. The caller may write
// the range, so code decoded from it is dropped.
uint8_t *ArenaSpan(uint32_t address, uint32_t size);

// The same check for a range the caller only reads.
const uint8_t *ArenaView(uint32_t address, uint32_t size);

// Checked copies of one value from and to script memory. Script addresses
// need not be aligned, so values are copied, never dereferenced in place.
template <class T>
bool ArenaLoad(uint32_t address, T *value) {
  const uint8_t *p = ArenaView(address, sizeof(T));
  if (p != nullptr) std::memcpy(value, p, sizeof(T));
  return p != nullptr;
}

template <class T>
bool ArenaStore(uint32_t address, const T &value) {
  uint8_t *p = ArenaSpan(address, sizeof(T));
  if (p != nullptr) std::memcpy(p, &value, sizeof(T));
  return p != nullptr;
}

// Checked access to a NUL-terminated script string. The length is fixed by
// this check, so callers use the view and never scan the arena again (another
// script thread may change the bytes meanwhile).
bool ArenaString(uint32_t address, std::string_view *out);
