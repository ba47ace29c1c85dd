// Building the lookup tables.
#include "runtime/lookup_tables.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

#include "runtime/random.h"

namespace {

// One allocation published through one pointer, so a reader sees all three tables filled or none
// of them.
struct LookupTables {
  int32_t sine[kSineTableSize];
  int32_t arctangent[kArctangentTableSize];
  float noise[kNoiseTableSize];
};

std::mutex g_buildMutex;
// Read without the lock on the fast path; g_buildMutex only orders building against freeing.
std::atomic<LookupTables *> g_tables{nullptr};

// The noise uses a generator of its own so that the host's clock seeding, or
// a script seeding before the tables exist, cannot change it.
void Fill(LookupTables *tables) {
  for (int i = 0; i < kSineTableSize; i++)
    tables->sine[i] = static_cast<int32_t>(std::sin(2 * std::numbers::pi * i / kSineSteps) * 65536);
  // The sine is scaled by 65536 with kSineSteps entries per full turn, so the entry at kSineSteps
  // / 4 is 65536.
  for (int i = 0; i < kArctangentTableSize; i++)
    tables->arctangent[i] = static_cast<int32_t>(std::atan(i / 256.0) * 1024 / std::numbers::pi);
  MersenneTwister generator;
  for (float &value : tables->noise) value = UnitFloat(generator.Next());
}

const LookupTables *Tables() {
  // BuildLookupTables can fail on allocation, so the second load may still be null and callers
  // then get nullptr.
  if (g_tables.load(std::memory_order_acquire) == nullptr) BuildLookupTables();
  return g_tables.load(std::memory_order_acquire);
}

}  // namespace

bool BuildLookupTables() {
  std::lock_guard lock(g_buildMutex);
  // A relaxed load is enough because the only store happens under this same lock.
  if (g_tables.load(std::memory_order_relaxed) != nullptr) return true;
  auto *tables = new (std::nothrow) LookupTables;
  if (tables == nullptr) return false;
  Fill(tables);
  // The release pairs with the acquire loads in Tables, so the filled contents are visible before
  // the pointer is.
  g_tables.store(tables, std::memory_order_release);
  return true;
}

void FreeLookupTables() {
  std::lock_guard lock(g_buildMutex);
  // A null pointer is deleted harmlessly when nothing was built, and the next Tables call builds
  // afresh.
  delete g_tables.exchange(nullptr);
}

const int32_t *SineTable() {
  const LookupTables *tables = Tables();
  return tables != nullptr ? tables->sine : nullptr;
}

const int32_t *ArctangentTable() {
  const LookupTables *tables = Tables();
  return tables != nullptr ? tables->arctangent : nullptr;
}

const float *NoiseTable() {
  const LookupTables *tables = Tables();
  return tables != nullptr ? tables->noise : nullptr;
}
