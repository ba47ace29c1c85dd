// Integer and float arithmetic, the random generator and table trigonometry.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/lookup_tables.h"
#include "runtime/random.h"
#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"

namespace {

uint32_t Real(long double value) { return std::bit_cast<uint32_t>(static_cast<float>(value)); }

uint32_t Srand(BuiltinArgs args) {
  uint32_t seed = args.word(0);
  SeedRandom(seed != 0 ? seed : TickCount());
  return 1;
}

uint32_t Rand(BuiltinArgs) { return NextRandom() & 0x7FFFFFFF; }

uint32_t Random(BuiltinArgs) { return std::bit_cast<uint32_t>(UnitFloat(NextRandom())); }

// Negated as unsigned, so the most negative integer comes back unchanged.
uint32_t Abs(BuiltinArgs args) { return args.integer(0) < 0 ? 0 - args.word(0) : args.word(0); }

uint32_t Sgn(BuiltinArgs args) {
  int32_t n = args.integer(0);
  return static_cast<uint32_t>((n > 0) - (n < 0));
}

uint32_t SineAt(uint32_t angle) {
  const int32_t *sine = SineTable();
  return sine != nullptr ? static_cast<uint32_t>(sine[angle & (kSineSteps - 1)]) : 0;
}

uint32_t Tsin(BuiltinArgs args) { return SineAt(args.word(0)); }

uint32_t Tcos(BuiltinArgs args) { return SineAt(args.word(0) + kSineSteps / 4); }

// The table covers the first octant; the others follow by symmetry. In 64
// bits, so that neither |x| of the most negative integer nor y × 256 overflows.
uint32_t Tatan(BuiltinArgs args) {
  int64_t x = args.integer(0), y = args.integer(1);
  const int32_t *arctangent = ArctangentTable();
  if ((x == 0 && y == 0) || arctangent == nullptr) return 0;
  int64_t ax = std::abs(x), ay = std::abs(y);
  int32_t d = ax < ay ? kSineSteps / 4 - arctangent[ax * 256 / ay] : arctangent[ay * 256 / ax];
  int32_t e = x > 0 ? d : kSineSteps / 2 - d;
  return static_cast<uint32_t>(y <= 0 ? -e : e) & (kSineSteps - 1);
}

// The float functions compute in extended precision and round once.
template <long double (*F)(long double)>
uint32_t Unary(BuiltinArgs args) {
  return Real(F(args.real(0)));
}

template <long double (*F)(long double, long double)>
uint32_t Binary(BuiltinArgs args) {
  return Real(F(args.real(0), args.real(1)));
}

uint32_t Ftoa(BuiltinArgs args) {
  char text[64];  // "%f" of the largest float takes 47 characters
  int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(args.real(1)));
  uint8_t *buffer = ArenaSpan(args.word(0), static_cast<uint32_t>(length) + 1);
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
  return 1;
}

const BuiltinBinding kMathBuiltins[] = {
    {BI_srand, Srand},         {BI_rand, Rand},           {BI_abs, Abs},           {BI_sgn, Sgn},
    {BI_tsin, Tsin},           {BI_tcos, Tcos},           {BI_tatan, Tatan},       {BI_random, Random},
    {BI_fabs, Unary<fabsl>},   {BI_sqrt, Unary<sqrtl>},   {BI_pow, Binary<powl>},  {BI_log, Unary<logl>},
    {BI_exp, Unary<expl>},     {BI_floor, Unary<floorl>}, {BI_ceil, Unary<ceill>}, {BI_sin, Unary<sinl>},
    {BI_cos, Unary<cosl>},     {BI_tan, Unary<tanl>},     {BI_asin, Unary<asinl>}, {BI_acos, Unary<acosl>},
    {BI_atan, Binary<atan2l>}, {BI_ftoa, Ftoa},
};

}  // namespace

void BindMathBuiltins() { BindBuiltins(kMathBuiltins); }
