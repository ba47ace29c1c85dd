// Script memory: the 4 GiB reservation, page commitment and the block
// allocator that hands out script addresses.
//
// The allocator is a two-level segregated fit over block records kept in host
// memory. Blocks tile [kArenaNullGuard, top) back to back with no headers;
// everything from the top up is the wilderness. Free blocks never touch each
// other and never end at the top: they are merged as soon as they are freed.
#include "vm/arena.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/virtual_memory.h"
#include "vm/access_guard.h"
#include "vm/code_cache.h"

uint8_t *ArenaBase = nullptr;

namespace {

constexpr uint64_t kArenaEnd = uint64_t{1} << 32;
constexpr uint64_t kMaxBlock = kArenaEnd - kArenaNullGuard;
// Commit in big steps so a growing heap does not commit on every carve;
// 64 KiB keeps the committed end aligned for any page size we run on.
constexpr uint64_t kCommitStep = uint64_t{1} << 20;
constexpr uint64_t kCommitGrain = 0x10000;
// Below this, handing pages back costs more than it saves.
constexpr uint64_t kReleaseMin = 0x10000;
constexpr uint32_t kNone = UINT32_MAX;

// Size classes: below 256 bytes one class per 16 bytes; above, every power
// of two is split into 16 classes.
constexpr unsigned kSlLog2 = 4;
constexpr unsigned kSlCount = 1u << kSlLog2;
constexpr unsigned kSmallLog2 = 8;
constexpr uint64_t kSmall = uint64_t{1} << kSmallLog2;
constexpr unsigned kFlCount = 32 - (kSmallLog2 - 1);

struct SizeClass {
  unsigned fl, sl;
};

SizeClass ClassOf(uint64_t size) {
  if (size < kSmall) return {0, static_cast<unsigned>(size >> 4)};
  const unsigned log = static_cast<unsigned>(std::bit_width(size)) - 1;
  return {log - (kSmallLog2 - 1), static_cast<unsigned>(size >> (log - kSlLog2)) & (kSlCount - 1)};
}

uint64_t RoundUp(uint64_t value, uint64_t grain) { return (value + grain - 1) / grain * grain; }
uint64_t RoundDown(uint64_t value, uint64_t grain) { return value / grain * grain; }

// Rounded block size for a request; may exceed kMaxBlock, which then fails.
uint64_t BlockSizeFor(uint32_t size) { return std::max<uint64_t>(kArenaAlign, RoundUp(size, kArenaAlign)); }

// End of the accessible part of the arena; 0 until the reservation is made.
// Written under the heap mutex after CommitPages, read lock-free by ArenaSpan.
std::atomic<uint64_t> g_committed{0};

struct Block {
  uint32_t address;
  uint32_t size;
  uint32_t prevPhys, nextPhys;
  uint32_t prevFree, nextFree;
  bool free;
  bool host = false;  // owned by the host: scripts may not free or resize it
};

// A block handed out, and how many of its leading bytes may be dirty.
struct Carved {
  uint32_t address = 0;
  uint64_t dirty = 0;
};

class Heap {
 public:
  Heap() : pageSize_(PageSize()) {
    for (auto &row : heads_) std::fill(std::begin(row), std::end(row), kNone);
  }

  std::mutex mutex;

  Carved Allocate(uint64_t need, ArenaOwner owner) {
    if (need > kMaxBlock) return {};
    const uint32_t found = FindFree(need);
    if (found != kNone) {
      Unlink(found);
      blocks_[found].free = false;
      blocks_[found].host = owner == ArenaOwner::Host;
      if (blocks_[found].size > need) Insert(SplitTail(found, need));
      live_[blocks_[found].address] = found;
      // Free blocks lie below the top, so below zeroFrom_: all of it may be dirty.
      return {blocks_[found].address, need};
    }
    if (top_ + need > kArenaEnd || !Commit(top_ + need)) return {};
    const uint32_t index = NewRecord();
    blocks_[index] = {static_cast<uint32_t>(top_), static_cast<uint32_t>(need), last_, kNone, kNone, kNone, false,
                      owner == ArenaOwner::Host};
    if (last_ != kNone) blocks_[last_].nextPhys = index;
    last_ = index;
    const Carved carved{static_cast<uint32_t>(top_), zeroFrom_ > top_ ? std::min(need, zeroFrom_ - top_) : 0};
    top_ += need;
    zeroFrom_ = std::max(zeroFrom_, top_);
    live_[carved.address] = index;
    return carved;
  }

  void Free(uint32_t address, ArenaOwner caller) {
    const auto it = live_.find(address);
    if (it == live_.end()) return;
    const uint32_t index = it->second;
    if (caller == ArenaOwner::Script && blocks_[index].host) return;
    live_.erase(it);
    blocks_[index].free = true;
    Coalesce(index);
  }

  bool IsScriptBlock(uint32_t address) const {
    const auto it = live_.find(address);
    return it != live_.end() && !blocks_[it->second].host;
  }

  // The live block's size, or 0.
  uint32_t SizeOf(uint32_t address) const {
    const auto it = live_.find(address);
    return it == live_.end() ? 0 : blocks_[it->second].size;
  }

  // Resizes the live block at address without moving it, if it can.
  bool ResizeInPlace(uint32_t address, uint64_t need) {
    if (need > kMaxBlock) return false;
    const uint32_t index = live_.at(address);
    const uint64_t size = blocks_[index].size;
    if (need <= size) {
      if (need < size) {
        const uint32_t tail = SplitTail(index, need);
        blocks_[tail].free = true;
        Coalesce(tail);
      }
      return true;
    }
    const uint32_t next = blocks_[index].nextPhys;
    if (next == kNone) {
      const uint64_t end = address + need;
      if (end > kArenaEnd || !Commit(end)) return false;
      blocks_[index].size = static_cast<uint32_t>(need);
      top_ = end;
      zeroFrom_ = std::max(zeroFrom_, top_);
      return true;
    }
    if (blocks_[next].free && size + blocks_[next].size >= need) {
      Unlink(next);
      Absorb(index, next);
      if (blocks_[index].size > need) Insert(SplitTail(index, need));
      return true;
    }
    return false;
  }

 private:
  uint32_t NewRecord() {
    if (spare_.empty()) {
      blocks_.emplace_back();
      return static_cast<uint32_t>(blocks_.size() - 1);
    }
    const uint32_t index = spare_.back();
    spare_.pop_back();
    return index;
  }

  void DropRecord(uint32_t index) { spare_.push_back(index); }

  // Makes [top, end) accessible; only ever grows.
  bool Commit(uint64_t end) {
    const uint64_t have = g_committed.load(std::memory_order_relaxed);
    if (end <= have) return true;
    const uint64_t want = std::min(kArenaEnd, RoundUp(std::max(end, have + kCommitStep), kCommitGrain));
    if (!CommitPages(ArenaBase + have, want - have) || !CommitDecodedSlots(have, want)) return false;
    g_committed.store(want, std::memory_order_release);
    return true;
  }

  void Insert(uint32_t index) {
    const SizeClass c = ClassOf(blocks_[index].size);
    const uint32_t head = heads_[c.fl][c.sl];
    blocks_[index].prevFree = kNone;
    blocks_[index].nextFree = head;
    if (head != kNone) blocks_[head].prevFree = index;
    heads_[c.fl][c.sl] = index;
    flMap_ |= 1u << c.fl;
    slMap_[c.fl] |= 1u << c.sl;
  }

  void Unlink(uint32_t index) {
    const Block &b = blocks_[index];
    const SizeClass c = ClassOf(b.size);
    if (b.prevFree != kNone) {
      blocks_[b.prevFree].nextFree = b.nextFree;
    } else {
      heads_[c.fl][c.sl] = b.nextFree;
    }
    if (b.nextFree != kNone) blocks_[b.nextFree].prevFree = b.prevFree;
    if (heads_[c.fl][c.sl] == kNone) {
      slMap_[c.fl] &= ~(1u << c.sl);
      if (slMap_[c.fl] == 0) flMap_ &= ~(1u << c.fl);
    }
  }

  // A free block of at least need bytes, searching from the first class
  // whose every block is big enough.
  uint32_t FindFree(uint64_t need) const {
    uint64_t target = need;
    if (target >= kSmall) target += (uint64_t{1} << (std::bit_width(target) - 1 - kSlLog2)) - 1;
    if (target >= kArenaEnd) return kNone;
    SizeClass c = ClassOf(target);
    uint32_t sls = slMap_[c.fl] & (~0u << c.sl);
    if (sls == 0) {
      const uint32_t fls = c.fl + 1 < kFlCount ? flMap_ & (~0u << (c.fl + 1)) : 0;
      if (fls == 0) return kNone;
      c.fl = static_cast<unsigned>(std::countr_zero(fls));
      sls = slMap_[c.fl];
    }
    return heads_[c.fl][std::countr_zero(sls)];
  }

  // Cuts block index down to need bytes; the rest becomes a new record that
  // the caller must file as free.
  uint32_t SplitTail(uint32_t index, uint64_t need) {
    const uint32_t tail = NewRecord();
    Block &b = blocks_[index];
    blocks_[tail] = {static_cast<uint32_t>(b.address + need),
                     static_cast<uint32_t>(b.size - need),
                     index,
                     b.nextPhys,
                     kNone,
                     kNone,
                     true};
    if (b.nextPhys != kNone) {
      blocks_[b.nextPhys].prevPhys = tail;
    } else {
      last_ = tail;
    }
    b.nextPhys = tail;
    b.size = static_cast<uint32_t>(need);
    return tail;
  }

  // Folds next, the physical successor of index, into index.
  void Absorb(uint32_t index, uint32_t next) {
    Block &b = blocks_[index];
    const Block &n = blocks_[next];
    b.size += n.size;
    b.nextPhys = n.nextPhys;
    if (n.nextPhys != kNone) {
      blocks_[n.nextPhys].prevPhys = index;
    } else {
      last_ = index;
    }
    DropRecord(next);
  }

  // Files a block just marked free: merges it with free neighbours or the top
  // and hands back pages it leaves wholly free.
  void Coalesce(uint32_t index) {
    const uint64_t freedStart = blocks_[index].address;
    const uint64_t freedEnd = freedStart + blocks_[index].size;
    const uint32_t next = blocks_[index].nextPhys;
    if (next != kNone && blocks_[next].free) {
      Unlink(next);
      Absorb(index, next);
    }
    const uint32_t prev = blocks_[index].prevPhys;
    if (prev != kNone && blocks_[prev].free) {
      Unlink(prev);
      Absorb(prev, index);
      index = prev;
    }
    if (blocks_[index].nextPhys == kNone) {
      LowerTop(index);
      return;
    }
    Insert(index);
    const uint64_t start = blocks_[index].address;
    const uint64_t end = start + blocks_[index].size;
    // Only the pages this free touched: the rest were dealt with before.
    DropPages(std::max(RoundDown(freedStart, pageSize_), RoundUp(start, pageSize_)),
              std::min(RoundUp(freedEnd, pageSize_), RoundDown(end, pageSize_)));
  }

  // Returns the free last block to the wilderness.
  void LowerTop(uint32_t index) {
    top_ = blocks_[index].address;
    last_ = blocks_[index].prevPhys;
    if (last_ != kNone) blocks_[last_].nextPhys = kNone;
    DropRecord(index);
    const uint64_t start = RoundUp(top_, pageSize_);
    if (DropPages(start, RoundUp(zeroFrom_, pageSize_))) zeroFrom_ = start;
  }

  // Pages dropped read back as zero and cost no memory.
  bool DropPages(uint64_t start, uint64_t end) {
    if (end <= start || end - start < kReleaseMin) return false;
    return DiscardPages(ArenaBase + start, end - start);
  }

  const uint64_t pageSize_;
  std::vector<Block> blocks_;
  std::vector<uint32_t> spare_;
  std::unordered_map<uint32_t, uint32_t> live_;
  uint32_t heads_[kFlCount][kSlCount];
  uint32_t flMap_ = 0;
  uint32_t slMap_[kFlCount] = {};
  uint32_t last_ = kNone;
  uint64_t top_ = kArenaNullGuard;
  // Every byte from here up has not been written since it was mapped or dropped.
  uint64_t zeroFrom_ = kArenaNullGuard;
};

// Never destroyed: detached threads may still free blocks during exit.
Heap &TheHeap() {
  static Heap *const heap = new Heap;
  return *heap;
}

}  // namespace

bool ArenaReserve() {
  static std::once_flag once;
  static bool reserved = false;
  std::call_once(once, [] {
    uint8_t *base = ReserveAddressSpace(kArenaSpan);
    if (base == nullptr || !ReserveDecodedSlots()) return;
    ArenaBase = base;
    InstallAccessGuard();
    g_committed.store(kArenaNullGuard, std::memory_order_release);
    reserved = true;
  });
  return reserved;
}

uint32_t ArenaAlloc(uint32_t size, bool zeroed, ArenaOwner owner) {
  if (!ArenaReserve()) return 0;
  Heap &heap = TheHeap();
  Carved carved;
  {
    std::lock_guard lock(heap.mutex);
    carved = heap.Allocate(BlockSizeFor(size), owner);
  }
  // The block is ours alone now; no need to hold everyone else up.
  if (carved.address != 0) ForgetDecoded(carved.address, static_cast<uint32_t>(BlockSizeFor(size)));
  if (zeroed && carved.address != 0) std::memset(ArenaBase + carved.address, 0, carved.dirty);
  return carved.address;
}

uint32_t ArenaRealloc(uint32_t address, uint32_t size) {
  if (address == 0) return ArenaAlloc(size, false);
  if (!ArenaReserve()) return 0;
  Heap &heap = TheHeap();
  uint32_t oldSize;
  bool resized;
  {
    std::lock_guard lock(heap.mutex);
    if (!heap.IsScriptBlock(address)) return 0;
    oldSize = heap.SizeOf(address);
    resized = heap.ResizeInPlace(address, BlockSizeFor(size));
  }
  if (resized) {
    ForgetDecoded(address, static_cast<uint32_t>(BlockSizeFor(size)));
    return address;
  }
  // The old block stays live until copied, so nothing else can land on it.
  const uint32_t moved = ArenaAlloc(size, false);
  if (moved == 0) return 0;
  std::memcpy(ArenaBase + moved, ArenaBase + address, std::min(oldSize, size));
  ArenaFree(address);
  return moved;
}

void ArenaFree(uint32_t address, ArenaOwner caller) {
  if (address == 0) return;
  Heap &heap = TheHeap();
  std::lock_guard lock(heap.mutex);
  heap.Free(address, caller);
}

uint32_t ArenaBlockSize(uint32_t address) {
  if (address == 0) return 0;
  Heap &heap = TheHeap();
  std::lock_guard lock(heap.mutex);
  return heap.SizeOf(address);
}

const uint8_t *ArenaView(uint32_t address, uint32_t size) {
  const uint64_t end = g_committed.load(std::memory_order_acquire);
  if (size == 0) return end != 0 || ArenaReserve() ? ArenaBase + address : nullptr;
  if (address < kArenaNullGuard || uint64_t{address} + size > end) return nullptr;
  return ArenaBase + address;
}

uint8_t *ArenaSpan(uint32_t address, uint32_t size) {
  const uint8_t *p = ArenaView(address, size);
  if (p != nullptr) NoteCodeWrite(address, size);
  return const_cast<uint8_t *>(p);
}

bool ArenaString(uint32_t address, std::string_view *out) {
  const uint64_t end = g_committed.load(std::memory_order_acquire);
  if (address < kArenaNullGuard || address >= end) return false;
  const char *start = reinterpret_cast<const char *>(ArenaBase + address);
  const void *nul = std::memchr(start, 0, end - address);
  if (nul == nullptr) return false;
  *out = std::string_view(start, static_cast<size_t>(static_cast<const char *>(nul) - start));
  return true;
}
