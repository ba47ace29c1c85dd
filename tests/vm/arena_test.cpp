// Tests for the script-memory arena: placement, zero fill, merging, realloc,
// refusals of checked access, page return and use from many threads.
#include "vm/arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vm/access_guard.h"

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

uint32_t Rounded(uint32_t size) { return size < 16 ? 16 : (size + 15) & ~15u; }

uint8_t PatternByte(uint32_t tag, uint32_t i) { return static_cast<uint8_t>((tag >> (i % 4 * 8)) ^ i); }

void Fill(uint32_t address, uint32_t size, uint32_t tag) {
  uint8_t *p = ArenaSpan(address, size);
  ASSERT_NE(p, nullptr);
  for (uint32_t i = 0; i < size; ++i) p[i] = PatternByte(tag, i);
}

bool Holds(uint32_t address, uint32_t size, uint32_t tag) {
  const uint8_t *p = ArenaSpan(address, size);
  if (p == nullptr) return false;
  for (uint32_t i = 0; i < size; ++i) {
    if (p[i] != PatternByte(tag, i)) return false;
  }
  return true;
}

bool AllZero(uint32_t address, uint32_t size) {
  const uint8_t *p = ArenaSpan(address, size);
  return p != nullptr && std::all_of(p, p + size, [](uint8_t b) { return b == 0; });
}

// Blocks carved back to back. The arena is shared with earlier tests, so an
// attempt that lands in holes they left is kept live (filling the holes) and
// retried; the fillers are freed at the end. The test frees the run itself.
class Adjacent {
 public:
  Adjacent(std::initializer_list<uint32_t> sizes) {
    for (int attempt = 0; attempt < 64 && blocks_.empty(); ++attempt) {
      std::vector<uint32_t> got;
      for (uint32_t size : sizes) got.push_back(ArenaAlloc(size, false));
      if (BackToBack(got)) {
        blocks_ = got;
      } else {
        filler_.insert(filler_.end(), got.begin(), got.end());
      }
    }
  }
  ~Adjacent() {
    for (uint32_t address : filler_) ArenaFree(address);
  }
  Adjacent(const Adjacent &) = delete;
  Adjacent &operator=(const Adjacent &) = delete;

  bool ok() const { return !blocks_.empty(); }
  uint32_t operator[](size_t i) const { return blocks_.at(i); }

 private:
  static bool BackToBack(const std::vector<uint32_t> &got) {
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] == 0) return false;
      if (i + 1 < got.size() && got[i + 1] != got[i] + ArenaBlockSize(got[i])) return false;
    }
    return true;
  }

  std::vector<uint32_t> blocks_;
  std::vector<uint32_t> filler_;
};

// Large enough that no hole left by earlier tests holds it: carved from the
// top, so it is the last block and the wilderness follows it.
constexpr uint32_t kTopBlockSize = (8u << 20) + 48;

// The end of accessible memory, found through ArenaSpan itself.
uint64_t CommittedEnd() {
  uint64_t lo = kArenaNullGuard, hi = kFourGiB;
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (ArenaSpan(static_cast<uint32_t>(mid), 1) != nullptr ? lo : hi) = mid;
  }
  return hi;
}

TEST(ArenaTest, BlocksAreAlignedAboveTheNullGuardAndApart) {
  std::vector<uint32_t> blocks;
  for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4095u, 100000u}) {
    SCOPED_TRACE(size);
    const uint32_t address = ArenaAlloc(size, false);
    ASSERT_NE(address, 0u);
    EXPECT_GE(address, kArenaNullGuard);
    EXPECT_EQ(address % kArenaAlign, 0u);
    ASSERT_EQ(ArenaBlockSize(address), Rounded(size));
    Fill(address, Rounded(size), address);
    blocks.push_back(address);
  }
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_LE(blocks[i] + ArenaBlockSize(blocks[i]), blocks[i + 1]);
  for (uint32_t address : blocks) {
    EXPECT_TRUE(Holds(address, ArenaBlockSize(address), address));
    ArenaFree(address);
  }
}

TEST(ArenaTest, ZeroedBlocksAreZeroWhenMemoryIsReused) {
  // A dirtied block is freed and its memory asked for again, zero-filled:
  // from the free lists when a live block follows it, else from the top
  // (small and large, so both with and without its pages dropped).
  struct Case {
    uint32_t size, reuse;
    bool fenced;
  };
  for (Case c : {Case{48, 48, true}, Case{4096, 4096, true}, Case{96 << 10, 96 << 10, true}, Case{4096, 4096, false},
                 Case{4096, 12288, false}, Case{96 << 10, 160 << 10, false}}) {
    SCOPED_TRACE(testing::Message() << c.size << " -> " << c.reuse << (c.fenced ? " fenced" : ""));
    Adjacent run = c.fenced ? Adjacent{c.size, 16} : Adjacent{c.size};
    ASSERT_TRUE(run.ok());
    std::memset(ArenaSpan(run[0], c.size), 0xA5, c.size);
    ArenaFree(run[0]);
    const uint32_t again = ArenaAlloc(c.reuse, true);
    EXPECT_EQ(again, run[0]);
    EXPECT_TRUE(AllZero(again, ArenaBlockSize(again)));
    ArenaFree(again);
    if (c.fenced) ArenaFree(run[1]);
  }

  // Memory the top gave to a growing block and got back is dirty too.
  Adjacent run{4096};
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(ArenaRealloc(run[0], 8192), run[0]);
  std::memset(ArenaSpan(run[0], 8192), 0x5A, 8192);
  ASSERT_EQ(ArenaRealloc(run[0], 4096), run[0]);
  const uint32_t tail = ArenaAlloc(4096, true);
  EXPECT_EQ(tail, run[0] + 4096);
  EXPECT_TRUE(AllZero(tail, 4096));
  ArenaFree(tail);
  ArenaFree(run[0]);
}

TEST(ArenaTest, FreedNeighboursMergeIntoOneBlock) {
  // Whatever order three neighbours are freed in, their space comes back as
  // one block at the first address.
  for (auto order :
       {std::vector{0, 1, 2}, std::vector{2, 1, 0}, std::vector{0, 2, 1}, std::vector{1, 0, 2}, std::vector{1, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    Adjacent run{256, 256, 256, 16};
    ASSERT_TRUE(run.ok());
    for (int i : order) ArenaFree(run[i]);
    const uint32_t merged = ArenaAlloc(768, false);
    EXPECT_EQ(merged, run[0]);
    ArenaFree(merged);
    ArenaFree(run[3]);
  }
}

TEST(ArenaTest, LargerFreeBlocksAreSplitForSmallerRequests) {
  Adjacent run{1024, 16};
  ASSERT_TRUE(run.ok());
  ArenaFree(run[0]);
  const uint32_t front = ArenaAlloc(256, false);
  const uint32_t rest = ArenaAlloc(768, false);
  EXPECT_EQ(front, run[0]);
  EXPECT_EQ(rest, run[0] + 256);
  for (uint32_t address : {front, rest, run[1]}) ArenaFree(address);
}

TEST(ArenaTest, ReallocShrinksInPlaceAndFreesTheTail) {
  // The tail merges with free space after it: with the next block freed
  // first, the tail and it come back as one block.
  for (bool nextFree : {false, true}) {
    SCOPED_TRACE(nextFree);
    Adjacent run{1024, 256, 16};
    ASSERT_TRUE(run.ok());
    Fill(run[0], 1024, 7);
    if (nextFree) ArenaFree(run[1]);
    ASSERT_EQ(ArenaRealloc(run[0], 500), run[0]);
    EXPECT_EQ(ArenaBlockSize(run[0]), 512u);
    EXPECT_TRUE(Holds(run[0], 500, 7));
    const uint32_t reused = ArenaAlloc(nextFree ? 768 : 512, false);
    EXPECT_EQ(reused, run[0] + 512);
    ArenaFree(reused);
    ArenaFree(run[0]);
    if (!nextFree) ArenaFree(run[1]);
    ArenaFree(run[2]);
  }
}

TEST(ArenaTest, ReallocGrowsInPlaceIntoFreeSpace) {
  Adjacent run{256, 256, 16};
  ASSERT_TRUE(run.ok());
  Fill(run[0], 256, 1);
  ArenaFree(run[1]);
  ASSERT_EQ(ArenaRealloc(run[0], 400), run[0]);
  EXPECT_EQ(ArenaBlockSize(run[0]), 400u);
  EXPECT_TRUE(Holds(run[0], 256, 1));
  // What the block did not need is still free, right after it.
  const uint32_t rest = ArenaAlloc(112, false);
  EXPECT_EQ(rest, run[0] + 400);
  ArenaFree(rest);
  ArenaFree(run[0]);
  ArenaFree(run[2]);

  // The last block grows into the wilderness, committing pages as it goes.
  const uint32_t last = ArenaAlloc(kTopBlockSize, false);
  ASSERT_NE(last, 0u);
  Fill(last, 4096, 2);
  const uint32_t bigger = 3 * kTopBlockSize;
  ASSERT_EQ(ArenaRealloc(last, bigger), last);
  EXPECT_EQ(ArenaBlockSize(last), bigger);
  EXPECT_TRUE(Holds(last, 4096, 2));
  ASSERT_NE(ArenaSpan(last, bigger), nullptr);
  std::memset(ArenaSpan(last, bigger), 1, bigger);
  ArenaFree(last);
}

TEST(ArenaTest, ReallocMovesWhenTheNextBlockIsLive) {
  Adjacent run{256, 256};
  ASSERT_TRUE(run.ok());
  Fill(run[0], 256, 1);
  Fill(run[1], 256, 2);
  const uint32_t moved = ArenaRealloc(run[0], 1024);
  ASSERT_NE(moved, 0u);
  EXPECT_NE(moved, run[0]);
  EXPECT_EQ(ArenaBlockSize(moved), 1024u);
  EXPECT_TRUE(Holds(moved, 256, 1));
  EXPECT_TRUE(Holds(run[1], 256, 2));
  EXPECT_EQ(ArenaBlockSize(run[0]), 0u);
  ArenaFree(moved);
  ArenaFree(run[1]);

  const uint32_t fresh = ArenaRealloc(0, 100);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(ArenaBlockSize(fresh), 112u);
  ArenaFree(fresh);
}

TEST(ArenaTest, AddressesThatAreNotLiveBlocksAreIgnored) {
  Adjacent run{256, 256};
  ASSERT_TRUE(run.ok());
  Fill(run[0], 256, 1);
  Fill(run[1], 256, 2);
  for (uint32_t bogus : {run[0] + 16, run[0] + 8, run[1] + 240, run[1] + 1, 7u, 0xFFFFu, 0xFFFFFFF0u}) {
    SCOPED_TRACE(bogus);
    ArenaFree(bogus);
    EXPECT_EQ(ArenaRealloc(bogus, 64), 0u);
    EXPECT_EQ(ArenaBlockSize(bogus), 0u);
  }
  ArenaFree(0);
  EXPECT_EQ(ArenaBlockSize(run[0]), 256u);
  EXPECT_EQ(ArenaBlockSize(run[1]), 256u);
  EXPECT_TRUE(Holds(run[0], 256, 1));
  EXPECT_TRUE(Holds(run[1], 256, 2));

  // A second free of the same block must not file its space twice.
  ArenaFree(run[0]);
  ArenaFree(run[0]);
  EXPECT_EQ(ArenaRealloc(run[0], 64), 0u);
  const uint32_t first = ArenaAlloc(256, false);
  const uint32_t second = ArenaAlloc(256, false);
  EXPECT_EQ(first, run[0]);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Holds(run[1], 256, 2));
  for (uint32_t address : {first, second, run[1]}) ArenaFree(address);
}

TEST(ArenaTest, ScriptsCannotFreeOrResizeHostBlocks) {
  const uint32_t host = ArenaAlloc(256, false, ArenaOwner::Host);
  const uint32_t mine = ArenaAlloc(256, false);
  ASSERT_NE(host, 0u);
  ASSERT_NE(mine, 0u);
  Fill(host, 256, 3);
  ArenaFree(host, ArenaOwner::Script);
  EXPECT_EQ(ArenaRealloc(host, 64), 0u);
  EXPECT_EQ(ArenaBlockSize(host), 256u);
  EXPECT_TRUE(Holds(host, 256, 3));
  ArenaFree(mine, ArenaOwner::Script);
  EXPECT_EQ(ArenaBlockSize(mine), 0u);
  ArenaFree(host);
  EXPECT_EQ(ArenaBlockSize(host), 0u);
  // A reused record does not keep the old owner.
  const uint32_t again = ArenaAlloc(256, false);
  ASSERT_NE(again, 0u);
  ArenaFree(again, ArenaOwner::Script);
  EXPECT_EQ(ArenaBlockSize(again), 0u);
}

TEST(ArenaTest, CheckedAccessRefusesRangesOutsideMappedMemory) {
  const uint32_t block = ArenaAlloc(64, false);
  ASSERT_NE(block, 0u);
  const uint64_t end = CommittedEnd();
  ASSERT_LT(end, kFourGiB);
  struct Case {
    uint64_t address;
    uint32_t size;
    bool accepted;
  };
  const Case cases[] = {
      {0, 0, true},  // empty ranges touch nothing
      {0xFFFFFFFF, 0, true},
      {end, 0, true},
      {block, 64, true},
      {end - 4, 4, true},
      {0, 1, false},  // null guard
      {kArenaNullGuard - 1, 1, false},
      {kArenaNullGuard - 4, 8, false},
      {end - 4, 5, false},  // beyond committed memory
      {end, 1, false},
      {0xFFFFFFFF, 1, false},
      {block, 0xFFFFFFFF, false},  // past 2^32
      {0xFFFFFFF0, 0x20, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " +" << c.size);
    uint8_t *p = ArenaSpan(static_cast<uint32_t>(c.address), c.size);
    EXPECT_EQ(p, c.accepted ? ArenaBase + c.address : nullptr);
  }
  ArenaFree(block);
}

// Whether reading the byte at this arena offset faults; the access guard
// turns the fault into a jump back here.
bool ReadFaults(uint64_t offset) {
  sigjmp_buf env;
  if (sigsetjmp(env, 0) != 0) {
    AccessGuardTarget = nullptr;
    return true;
  }
  AccessGuardTarget = &env;
  const volatile uint8_t *p = ArenaBase + offset;
  (void)*p;
  AccessGuardTarget = nullptr;
  return false;
}

TEST(ArenaTest, OnlyCommittedMemoryIsAccessible) {
  const uint32_t block = ArenaAlloc(64, false);
  ASSERT_NE(block, 0u);
  const uint64_t end = CommittedEnd();
  ASSERT_LT(end, kFourGiB);
  EXPECT_FALSE(ReadFaults(block));
  EXPECT_FALSE(ReadFaults(end - 1));
  for (uint64_t offset : {uint64_t{0}, uint64_t{kArenaNullGuard - 1}, end, kFourGiB - 1, kArenaSpan - 1}) {
    SCOPED_TRACE(testing::Message() << std::hex << offset);
    EXPECT_TRUE(ReadFaults(offset));
  }
  ArenaFree(block);
}

TEST(ArenaTest, StringsMustEndInsideMappedMemory) {
  const uint32_t text = ArenaAlloc(16, false);
  ASSERT_NE(text, 0u);
  std::memcpy(ArenaSpan(text, 6), "hello", 6);
  std::string_view view;
  ASSERT_TRUE(ArenaString(text, &view));
  EXPECT_EQ(view, "hello");
  EXPECT_EQ(static_cast<const void *>(view.data()), ArenaBase + text);
  ASSERT_TRUE(ArenaString(text + 5, &view));
  EXPECT_EQ(view, "");
  ArenaFree(text);

  // A block reaching exactly the end of mapped memory, with no NUL in it.
  const uint32_t last = ArenaAlloc(kTopBlockSize, false);
  ASSERT_NE(last, 0u);
  const uint64_t end = CommittedEnd();
  const uint32_t size = static_cast<uint32_t>(end - last);
  ASSERT_EQ(ArenaRealloc(last, size), last);
  ASSERT_EQ(CommittedEnd(), end);
  std::memset(ArenaSpan(last, size), 'x', size);
  for (uint64_t refused : {uint64_t{0}, uint64_t{kArenaNullGuard - 1}, uint64_t{last}, end - 1, end, kFourGiB - 1}) {
    SCOPED_TRACE(testing::Message() << std::hex << refused);
    EXPECT_FALSE(ArenaString(static_cast<uint32_t>(refused), &view));
  }
  *ArenaSpan(static_cast<uint32_t>(end - 1), 1) = 0;
  ASSERT_TRUE(ArenaString(static_cast<uint32_t>(end - 4), &view));
  EXPECT_EQ(view, "xxx");
  ASSERT_TRUE(ArenaString(last, &view));
  EXPECT_EQ(view.size(), size - 1);
  ArenaFree(last);
}

TEST(ArenaTest, RequestsThatCannotFitFail) {
  // With this live, the top is above 2 MiB and no hole can be near 4 GiB.
  const uint32_t held = ArenaAlloc(2u << 20, false);
  ASSERT_NE(held, 0u);
  Fill(held, 64, 3);
  for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFF0001u, 0xFFF00000u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ArenaAlloc(size, false), 0u);
    EXPECT_EQ(ArenaAlloc(size, true), 0u);
  }
  // Bigger than the whole arena, so even the last block cannot grow to it.
  for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFF0001u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ArenaRealloc(held, size), 0u);
  }
  EXPECT_EQ(ArenaBlockSize(held), 2u << 20);
  EXPECT_TRUE(Holds(held, 64, 3));
  const uint32_t after = ArenaAlloc(64, false);
  EXPECT_NE(after, 0u);
  ArenaFree(after);
  ArenaFree(held);
}

// Resident pages among the whole pages of [address, address + size).
size_t ResidentPages(uint32_t address, uint32_t size, size_t *pages) {
  const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<uintptr_t>(ArenaBase + address) + pageSize - 1) / pageSize * pageSize;
  const auto end = reinterpret_cast<uintptr_t>(ArenaBase + address + size) / pageSize * pageSize;
  std::vector<unsigned char> vec((end - start) / pageSize);
  *pages = vec.size();
  if (mincore(reinterpret_cast<void *>(start), end - start, vec.data()) != 0) return SIZE_MAX;
  return static_cast<size_t>(std::count_if(vec.begin(), vec.end(), [](unsigned char v) { return v & 1; }));
}

TEST(ArenaTest, LargeFreedBlocksGiveTheirPagesBack) {
  // Freed into the top, and freed with a live block after it.
  constexpr uint32_t kSize = 4u << 20;
  for (bool fenced : {false, true}) {
    SCOPED_TRACE(fenced);
    Adjacent run = fenced ? Adjacent{kSize, 16} : Adjacent{kSize};
    ASSERT_TRUE(run.ok());
    std::memset(ArenaSpan(run[0], kSize), 0x77, kSize);
    size_t pages = 0;
    ASSERT_EQ(ResidentPages(run[0], kSize, &pages), pages);
    ArenaFree(run[0]);
    EXPECT_EQ(ResidentPages(run[0], kSize, &pages), 0u);
    if (fenced) ArenaFree(run[1]);
  }
}

TEST(ArenaTest, ConcurrentUseKeepsBlocksApart) {
  // Every block carries a pattern of its own, checked before it is resized
  // or freed: a block handed out twice or overlapping another breaks one.
  constexpr int kThreads = 8;
  constexpr int kOps = 10000;
  constexpr size_t kSlots = 64;
  std::atomic<int> failures{0};
  auto worker = [&](uint32_t seed) {
    struct Slot {
      uint32_t address = 0, size = 0, tag = 0;
    };
    std::mt19937 rng(seed);
    std::vector<Slot> slots(kSlots);
    uint32_t serial = 0;
    auto nextTag = [&] { return (seed + 1) * 0x9E3779B1u ^ ++serial * 0x85EBCA77u; };
    auto pickSize = [&]() -> uint32_t {
      const uint32_t kind = rng() % 32;
      if (kind == 0) return rng() % (128u << 10);
      if (kind < 4) return rng() % 4096;
      return rng() % 256;
    };
    auto check = [&](bool ok) {
      if (!ok) failures.fetch_add(1, std::memory_order_relaxed);
      return ok;
    };
    auto settle = [&](Slot &slot, uint32_t address, uint32_t size) {
      slot = {address, size, nextTag()};
      if (!check(address != 0 && ArenaBlockSize(address) == Rounded(size))) return;
      uint8_t *p = ArenaSpan(address, size);
      if (check(p != nullptr)) {
        for (uint32_t i = 0; i < size; ++i) p[i] = PatternByte(slot.tag, i);
      }
    };
    for (int op = 0; op < kOps; ++op) {
      Slot &slot = slots[rng() % kSlots];
      if (slot.address == 0) {
        const uint32_t size = pickSize();
        const bool zeroed = rng() % 2 == 0;
        const uint32_t address = ArenaAlloc(size, zeroed);
        if (zeroed && address != 0) check(AllZero(address, size));
        settle(slot, address, size);
        continue;
      }
      check(Holds(slot.address, slot.size, slot.tag));
      if (rng() % 2 == 0) {
        const uint32_t size = pickSize();
        const uint32_t address = ArenaRealloc(slot.address, size);
        check(address != 0 && Holds(address, std::min(size, slot.size), slot.tag));
        settle(slot, address, size);
      } else {
        ArenaFree(slot.address);
        slot = {};
      }
    }
    for (Slot &slot : slots) {
      if (slot.address == 0) continue;
      check(Holds(slot.address, slot.size, slot.tag));
      ArenaFree(slot.address);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, static_cast<uint32_t>(t));
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
