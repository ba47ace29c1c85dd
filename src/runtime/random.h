// The random generator scripts draw from: MT19937 with its original (1998)
// seeding, which later versions of the generator replaced. Scripts rely on
// the sequences that seeding gives, so it is kept.
#pragma once

#include <array>
#include <cstdint>

class MersenneTwister {
 public:
  void Seed(uint32_t seed);

  // The next tempered word. An unseeded generator seeds itself with 4357.
  uint32_t Next();

 private:
  static constexpr int kStateSize = 624;

  void Twist();

  std::array<uint32_t, kStateSize> state_{};
  int index_ = kStateSize + 1;
};

// The process-wide generator; safe to call from any thread.
void SeedRandom(uint32_t seed);
uint32_t NextRandom();

// A draw as a float in [0, 1): (draw & 0x7FFFFFFF) × 2^-31.
float UnitFloat(uint32_t draw);
