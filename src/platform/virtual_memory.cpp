// Reserving, committing and discarding pages with mmap, mprotect and madvise.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

uint8_t *ReserveAddressSpace(uint64_t size) {
  // PROT_NONE with MAP_NORESERVE takes address space only, with no swap set aside; mmap signals
  // failure with MAP_FAILED, not null, hence the mapping to nullptr.
  void *base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return base == MAP_FAILED ? nullptr : static_cast<uint8_t *>(base);
}

bool CommitPages(uint8_t *start, uint64_t size) { return mprotect(start, size, PROT_READ | PROT_WRITE) == 0; }

bool DiscardPages(uint8_t *start, uint64_t size) { return madvise(start, size, MADV_DONTNEED) == 0; }

void PrefaultPages(uint8_t *start, uint64_t size) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = PageSize();
  // The start rounds up and the end rounds down, so only whole pages inside are touched: with
  // 4096-byte pages, start 0x1010 and size 0x3000 give [0x2000, 0x4000).
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)start, (void)size;
#endif
}
