// The table of decoded slots and the write watch over it.
#include "vm/code_cache.h"

#include <algorithm>
#include <atomic>

#include "platform/virtual_memory.h"
#include "vm/arena.h"

uint32_t *DecodedSlots = nullptr;
uint8_t CodePages[1u << 20];
uint8_t DecodedLengths[256];

namespace {

constexpr uint64_t kPage = 4096;

std::atomic_ref<uint32_t> Slot(uint64_t address) { return std::atomic_ref<uint32_t>(DecodedSlots[address]); }

// A store of up to 4 bytes is checked by the page of its first byte, so a
// slot also marks the page its first bytes' last possible store starts on.
void MarkPages(uint64_t from, uint64_t to) {
  for (uint64_t page = from >> 12; page <= (to - 1) >> 12; page++)
    std::atomic_ref<uint8_t>(CodePages[page]).store(1, std::memory_order_relaxed);
}

}  // namespace

bool ReserveDecodedSlots() {
  DecodedSlots = reinterpret_cast<uint32_t *>(ReserveAddressSpace(kArenaSpan * sizeof(uint32_t)));
  return DecodedSlots != nullptr;
}

bool CommitDecodedSlots(uint64_t from, uint64_t to) {
  const uint64_t grain = PageSize();
  from = from * sizeof(uint32_t) / grain * grain;
  to = (to * sizeof(uint32_t) + grain - 1) / grain * grain;
  return CommitPages(reinterpret_cast<uint8_t *>(DecodedSlots) + from, to - from);
}

void StoreDecoded(uint32_t address, uint32_t slot) {
  const uint64_t from = address >= kArenaNullGuard + 3 ? address - 3 : kArenaNullGuard;
  MarkPages(from, uint64_t{address} + DecodedLengths[slot & 0xFF]);
  Slot(address).store(slot, std::memory_order_release);
}

bool NoteCodeWrite(uint32_t address, uint32_t size) {
  if (DecodedSlots == nullptr || size == 0) return false;
  const uint64_t end = uint64_t{address} + size;
  const uint64_t from =
      std::max<uint64_t>(kArenaNullGuard, address >= kMaxDecodedLength ? address - (kMaxDecodedLength - 1) : 0);
  bool cleared = false;
  for (uint64_t page = from / kPage; page * kPage < end && page < std::size(CodePages); page++) {
    if (std::atomic_ref<uint8_t>(CodePages[page]).load(std::memory_order_relaxed) == 0) continue;
    const uint64_t to = std::min(end, (page + 1) * kPage);
    for (uint64_t at = std::max(from, page * kPage); at < to; at++) {
      const uint32_t slot = Slot(at).load(std::memory_order_relaxed);
      if (slot != 0 && at + DecodedLengths[slot & 0xFF] > address) {
        Slot(at).store(0, std::memory_order_relaxed);
        cleared = true;
      }
    }
  }
  return cleared;
}

void ForgetDecoded(uint32_t address, uint32_t size) {
  NoteCodeWrite(address, size);
  // Pages the block wholly covers (with the three bytes a store may reach
  // past them) hold no decoded code any more.
  const uint64_t end = uint64_t{address} + size;
  for (uint64_t page = (uint64_t{address} + kPage - 1) / kPage; (page + 1) * kPage + 3 <= end; page++)
    std::atomic_ref<uint8_t>(CodePages[page]).store(0, std::memory_order_relaxed);
}
