// Time for scripts: the pausable clock under the 257 counters, local time
// and the frame-rate counter.
#pragma once

#include <cstdint>

// Milliseconds on the clock that stands still while the session is paused.
uint32_t PausableTime();
// Pauses nest; the clock runs again when the outermost pause ends.
void PauseClock();
void ResumeClock();

void BindTimingBuiltins();
