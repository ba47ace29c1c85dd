// Clocks, sleeping and yielding on Linux.
#include "platform/clock.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The sum is taken in 64 bits and then cut to 32, which gives the wrap: 5 s and 250,000,000 ns
// give 5250.
uint32_t Milliseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

}  // namespace

uint32_t TickCount() { return Milliseconds(CLOCK_MONOTONIC); }
uint32_t CoarseTickCount() { return Milliseconds(CLOCK_MONOTONIC_COARSE); }

int64_t WallClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void SleepMilliseconds(uint32_t milliseconds) {
  // 1500 gives 1 s and 500,000,000 ns; nanosleep leaves the unslept time in rest, so after a
  // signal the loop sleeps only what is left.
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void YieldProcessor() { sched_yield(); }

void LowerThreadPriority() {
  // Linux keeps a nice value per thread, addressed by its thread id.
  id_t self = static_cast<id_t>(syscall(SYS_gettid));
  // getpriority may return -1 as a real nice value, so only errno shows a failure; at 19, the
  // lowest priority, nothing changes.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, self);
  if (errno == 0 && nice < 19) setpriority(PRIO_PROCESS, self, nice + 1);
}
