// The extension library of the dll_* tests: cdecl functions of 0, 1, 8 and
// 32 int32_t parameters, and one that asks the host for its information.
#include <cstdint>

#include "system/system_builtins.h"

extern "C" {

int32_t Answer() { return 42; }

int32_t Negate(int32_t x) { return -x; }

// Each argument its own decimal digit: 1..8 gives 12345678, so an argument
// out of place shows.
int32_t Weigh8(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h) {
  return ((((((a * 10 + b) * 10 + c) * 10 + d) * 10 + e) * 10 + f) * 10 + g) * 10 + h;
}

// The first and the last of 32 arguments.
int32_t Ends32(int32_t a0, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t a31) {
  return a0 * 100 + a31;
}

int32_t HostSlot(int32_t index) {
  uint32_t block[7] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
  if (index < 0 || index >= 7 || TamrisHostInformation(block) != 0) return -1;
  return static_cast<int32_t>(block[index]);
}

}  // extern "C"
