// Clocks, sleeping and yielding for the engine.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system
// tick count scripts know; compare two ticks by their signed difference.
uint32_t TickCount();

// The same clock read at a few milliseconds' resolution, cheaply enough to
// pace a loop that runs every microsecond.
uint32_t CoarseTickCount();

// The wall clock: nanoseconds since 1970-01-01 UTC, as file times count.
int64_t WallClock();

void SleepMilliseconds(uint32_t milliseconds);

// Lets other threads that are ready to run have the processor.
void YieldProcessor();

// Lowers the calling thread's scheduling priority one step, so that the UI
// thread wins when script threads keep every core busy.
void LowerThreadPriority();
