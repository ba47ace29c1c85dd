// The pausable clock, counters, gettime and fps.
#include "host/timing.h"

#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "vm/builtins.h"

namespace {

// Counters 0 to 256; the counter built-ins answer 0 for any other number.
constexpr int kCounterCount = 257;

// The clock's state; pauses come from the UI thread, reads from scripts.
std::mutex g_clockMutex;
// Depth of nested PauseClock calls; the clock stands still while it is above 0.
int32_t g_pauseDepth = 0;
uint32_t g_pauseStart = 0;
// Sum of the finished pauses, subtracted from every reading.
uint32_t g_pausedTotal = 0;

// Each counter stores the pausable time it reads as 0: setcount(3, 500) at pausable time 10000
// stores 9500, so getcount(3) at 10200 gives 700.
uint32_t g_counterBase[kCounterCount] = {};

struct FrameRate {
  uint32_t windowStart = 0;
  int32_t calls = 0;
  int32_t previous = 0;
} g_fps;

bool IsCounter(int32_t number) { return number >= 0 && number < kCounterCount; }

uint32_t GetCount(BuiltinArgs args) {
  int32_t number = args.integer(0);
  return IsCounter(number) ? PausableTime() - g_counterBase[number] : 0;
}

uint32_t SetCount(BuiltinArgs args) {
  int32_t number = args.integer(0);
  if (!IsCounter(number)) return 0;
  g_counterBase[number] = PausableTime() - args.word(1);
  return 1;
}

// The local time record: eight 16-bit fields.
uint32_t GetTime(BuiltinArgs args) {
  // WallClock is in nanoseconds: whole seconds give the civil time, and the remainder's
  // milliseconds fill the last field.
  const int64_t now = WallClock();
  const CivilTime local = LocalTimeOf(now / 1'000'000'000);
  const uint16_t fields[8] = {
      static_cast<uint16_t>(local.year),      static_cast<uint16_t>(local.month),
      static_cast<uint16_t>(local.dayOfWeek), static_cast<uint16_t>(local.day),
      static_cast<uint16_t>(local.hour),      static_cast<uint16_t>(local.minute),
      static_cast<uint16_t>(local.second),    static_cast<uint16_t>(now % 1'000'000'000 / 1'000'000),
  };
  // An address the arena cannot cover writes nothing, yet the built-in still answers 1.
  uint8_t *record = ArenaSpan(args.word(0), sizeof fields);
  if (record != nullptr) std::memcpy(record, fields, sizeof fields);
  return 1;
}

uint32_t Fps(BuiltinArgs) {
  uint32_t now = TickCount();
  // Within a second of windowStart each call is counted and the last full window's count is
  // returned; the signed cast keeps the test right across a tick wrap. The call that opens a new
  // window is not counted.
  if (static_cast<int32_t>(now - (g_fps.windowStart + 1000)) < 0) {
    g_fps.calls++;
    return static_cast<uint32_t>(g_fps.previous);
  }
  g_fps.windowStart = now;
  g_fps.previous = g_fps.calls;
  g_fps.calls = 0;
  return static_cast<uint32_t>(g_fps.previous);
}

const BuiltinBinding kTimingBuiltins[] = {
    {BI_getcount, GetCount},
    {BI_setcount, SetCount},
    {BI_gettime, GetTime},
    {BI_fps, Fps},
};

}  // namespace

uint32_t PausableTime() {
  std::lock_guard lock(g_clockMutex);
  // While paused, the reading is frozen at the pause start: with 3000 ms of finished pauses, tick
  // 10000 reads 7000.
  return (g_pauseDepth > 0 ? g_pauseStart : TickCount()) - g_pausedTotal;
}

void PauseClock() {
  std::lock_guard lock(g_clockMutex);
  if (g_pauseDepth++ == 0) g_pauseStart = TickCount();
}

void ResumeClock() {
  std::lock_guard lock(g_clockMutex);
  // An unmatched resume is ignored, so the depth never goes below 0.
  if (g_pauseDepth <= 0) return;
  if (--g_pauseDepth == 0) g_pausedTotal += TickCount() - g_pauseStart;
}

void BindTimingBuiltins() { BindBuiltins(kTimingBuiltins); }
