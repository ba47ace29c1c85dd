// MT19937 with the 69069 seeding.
#include "runtime/random.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int kMiddle = 397;
constexpr uint32_t kTwist = 0x9908B0DF;
constexpr uint32_t kUpperBit = 0x80000000;
constexpr uint32_t kDefaultSeed = 4357;

std::mutex g_randomMutex;
MersenneTwister g_random;

}  // namespace

// Two steps of x = 69069 x + 1 per word: the high halves of both become the word.
void MersenneTwister::Seed(uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t &word : state_) {
    word = (x & 0xFFFF0000) | ((69069 * x + 1) >> 16);
    x = 69069u * 69069u * x + 69070;
  }
  index_ = kStateSize;
}

void MersenneTwister::Twist() {
  for (int k = 0; k < kStateSize; k++) {
    uint32_t y = (state_[k] & kUpperBit) | (state_[(k + 1) % kStateSize] & ~kUpperBit);
    state_[k] = state_[(k + kMiddle) % kStateSize] ^ (y >> 1) ^ ((y & 1) != 0 ? kTwist : 0);
  }
  index_ = 0;
}

uint32_t MersenneTwister::Next() {
  if (index_ > kStateSize) Seed(kDefaultSeed);
  if (index_ == kStateSize) Twist();
  uint32_t y = state_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680;
  y ^= (y << 15) & 0xEFC60000;
  return y ^ (y >> 18);
}

void SeedRandom(uint32_t seed) {
  std::lock_guard lock(g_randomMutex);
  g_random.Seed(seed);
}

uint32_t NextRandom() {
  std::lock_guard lock(g_randomMutex);
  return g_random.Next();
}

// Draws near 2^31 would round to 1.0 in single precision; they stay just below it.
float UnitFloat(uint32_t draw) {
  constexpr float kBelowOne = 0x1.fffffep-1f;
  return std::min(static_cast<float>((draw & 0x7FFFFFFF) * 0x1p-31), kBelowOne);
}
