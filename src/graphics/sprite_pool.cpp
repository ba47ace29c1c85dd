// The sprite pool and the dummy record in script memory.
#include <cstddef>

#include "graphics/sprite_records.h"
#include "vm/arena.h"

namespace {

constexpr uint32_t kRecordSize = sizeof(SpriteRecord);
// 4096 records of 144 bytes make 589824 bytes; the dummy record's extra 144 bytes are added only
// at allocation.
constexpr uint32_t kPoolSize = kRecordSize * kSpriteCount;

uint32_t g_pool = 0;  // script address of record 0; the dummy follows the last record

}  // namespace

bool AllocateSpritePool() {
  // Allocates only when no pool exists, so a repeated call keeps the existing records and their
  // addresses.
  if (g_pool == 0) g_pool = ArenaAlloc(kPoolSize + kRecordSize, true, ArenaOwner::Host);
  return g_pool != 0;
}

void FreeSpritePool() {
  ArenaFree(g_pool);
  // Zeroing makes FindSprite return null and DummySpriteAddress return 0 until the pool is
  // allocated again.
  g_pool = 0;
}

SpriteRecord *FindSprite(uint32_t address) {
  if (g_pool == 0 || address < g_pool) return nullptr;
  const uint32_t offset = address - g_pool;
  // Rejects the dummy (offset exactly kPoolSize) and addresses inside a record: g_pool + 150 gives
  // offset 150, not a multiple of 144.
  if (offset >= kPoolSize || offset % kRecordSize != 0) return nullptr;
  return reinterpret_cast<SpriteRecord *>(ArenaBase + address);
}

uint32_t SpriteAddress(const SpriteRecord *sprite) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(sprite) - ArenaBase);
}

SpriteRecord *SpriteAt(int index) {
  return reinterpret_cast<SpriteRecord *>(ArenaBase + g_pool + kRecordSize * static_cast<uint32_t>(index));
}

int SpriteIndex(const SpriteRecord *sprite) {
  // Inverse of SpriteAt: g_pool + 288 gives index 2.
  return static_cast<int>((SpriteAddress(sprite) - g_pool) / kRecordSize);
}

uint32_t DummySpriteAddress() { return g_pool == 0 ? 0 : g_pool + kPoolSize; }
