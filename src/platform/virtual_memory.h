// Address space reserved without memory behind it, made accessible as it
// fills, and its pages' memory handed back when they fall out of use: what
// the script arena is built on.
#pragma once

#include <cstdint>

// The unit of commitment and of handing back.
uint64_t PageSize();

// Reserves size bytes of address space, none of it accessible and none of it
// costing memory until committed. Null when the system refuses.
uint8_t *ReserveAddressSpace(uint64_t size);

// Makes the reserved pages of [start, start + size) readable and writable;
// false when the system refuses. start is a page boundary.
bool CommitPages(uint8_t *start, uint64_t size);

// Hands back the memory of committed pages. They stay accessible and read
// back as zero. start and size are whole pages.
bool DiscardPages(uint8_t *start, uint64_t size);

// Asks for the whole pages inside [start, start + size) of committed memory
// to be backed now rather than a fault at a time; a hint, nothing when the
// system cannot.
void PrefaultPages(uint8_t *start, uint64_t size);
