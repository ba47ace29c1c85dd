// The decoded form of script code, and the watch that keeps it true.
//
// Every script address has a 32-bit slot in a table that parallels the arena
// four bytes per byte: zero until the instruction starting there first runs,
// then its decoded form (what the interpreter dispatches on, with the
// register fields checked and split, or a run of instructions fused into
// one). The table is committed in step with the arena, so the slot of any
// address a script can execute from is readable.
//
// The program image stays the truth. A slot covers the bytes of its
// instructions; any write into those bytes clears it, and the next run
// decodes again. Writes are seen where they are made: the interpreter's
// stores check a byte per 4 KiB page (set once code on that page has been
// decoded), built-ins ask for writable script memory through ArenaSpan, and
// a block handed out anew by the allocator forgets what was decoded in it.
#pragma once

#include <cstdint>

// Longest run of instruction bytes one slot may cover.
inline constexpr uint32_t kMaxDecodedLength = 40;

// Host address of the slot of script address 0; null until the arena is
// reserved.
extern uint32_t *DecodedSlots;

// Non-zero for every 4 KiB page of script memory that holds decoded code.
extern uint8_t CodePages[1u << 20];

// Reserves the table; called once with the arena's reservation.
bool ReserveDecodedSlots();
// Makes the slots of script addresses [from, to) readable and writable.
bool CommitDecodedSlots(uint64_t from, uint64_t to);

// Number of bytes a decoded slot's first byte (its kind) covers; the
// interpreter fills the table of lengths at start-up.
extern uint8_t DecodedLengths[256];

// Stores a slot's decoded form and marks its pages as holding code.
void StoreDecoded(uint32_t address, uint32_t slot);

// Clears every slot that covers a byte of [address, address + size); true
// when one was cleared. Safe to call for any range.
bool NoteCodeWrite(uint32_t address, uint32_t size);

// The interpreter's check before a store of size bytes at address; true
// when decoded code was changed by it.
inline bool WatchStore(uint32_t address, uint32_t size) {
  return __builtin_expect(CodePages[address >> 12] != 0, 0) && NoteCodeWrite(address, size);
}

// A block [address, address + size) is handed out anew: what was decoded
// there is forgotten.
void ForgetDecoded(uint32_t address, uint32_t size);
