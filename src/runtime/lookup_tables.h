// The tables of the table trigonometry and the value noise, shared by the
// math built-ins and the graphics kernels.
//
// BuildLookupTables makes them once; the accessors build them on first use
// when start-up has not, and return null only when they cannot be allocated.
// Once built they never change, so any thread may read them.
#pragma once

#include <cstdint>

inline constexpr int kSineSteps = 2048;           // angles are 2048ths of a turn
inline constexpr int kSineTableSize = 2560;       // a quarter turn more, so cosines need no wrap
inline constexpr int kArctangentTableSize = 257;  // atan(i / 256) for i = 0..256
inline constexpr int kNoiseTableSize = 4096;

// Idempotent and thread-safe; false when the tables cannot be allocated.
bool BuildLookupTables();
void FreeLookupTables();

// sin(2π i / 2048) in 16.16 fixed point, truncated toward zero.
const int32_t *SineTable();

// atan(i / 256) in 2048ths of a turn, truncated toward zero.
const int32_t *ArctangentTable();

// Floats in [0, 1): the first draws of a generator seeded with 4357, the same
// in every run.
const float *NoiseTable();
