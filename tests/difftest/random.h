// The generator's random source: one seed gives the same programs on every
// machine and library, so the draws are made from the raw 64-bit output of
// mt19937_64 rather than through the standard distributions.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}

  uint64_t Bits() { return engine_(); }
  // 0 <= result < n.
  int Below(int n) { return n <= 1 ? 0 : static_cast<int>(Bits() % static_cast<uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T &Pick(const std::vector<T> &items) {
    return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
  }
  // An index drawn in proportion to the weights.
  int Weighted(const std::vector<int> &weights) {
    int total = 0;
    for (int w : weights) total += w;
    int draw = Below(total);
    for (size_t i = 0; i < weights.size(); ++i) {
      if (draw < weights[i]) return static_cast<int>(i);
      draw -= weights[i];
    }
    return 0;
  }

 private:
  std::mt19937_64 engine_;
};
