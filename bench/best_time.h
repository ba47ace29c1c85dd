// The benchmarks' timer: the best of `runs` wall-clock runs of the work, in
// seconds, so that a run slowed by the rest of the machine does not count.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

inline double BestTime(int runs, const std::function<void()> &work) {
  double best = 1e30;
  for (int run = 0; run < runs; run++) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}
