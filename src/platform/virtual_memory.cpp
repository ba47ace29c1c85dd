// Reserving, committing and discarding pages with mmap, mprotect and madvise.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

uint8_t *ReserveAddressSpace(uint64_t size) {
  void *base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return base == MAP_FAILED ? nullptr : static_cast<uint8_t *>(base);
}

bool CommitPages(uint8_t *start, uint64_t size) { return mprotect(start, size, PROT_READ | PROT_WRITE) == 0; }

bool DiscardPages(uint8_t *start, uint64_t size) { return madvise(start, size, MADV_DONTNEED) == 0; }
