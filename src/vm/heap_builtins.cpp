// The heap built-ins: malloc, realloc, free and the byte block operations.
//
// Blocks come from the script arena. Every range is checked before it is
// touched; a range outside script memory (or a negative length) fails the
// call with 0 instead.
#include <cstring>

#include "vm/builtins.h"

namespace {

// The host pointers of two ranges of n bytes, or false.
bool Spans(uint32_t a, uint32_t b, int32_t n, uint8_t **pa, uint8_t **pb) {
  if (n < 0) return false;
  *pa = ArenaSpan(a, static_cast<uint32_t>(n));
  *pb = ArenaSpan(b, static_cast<uint32_t>(n));
  return *pa != nullptr && *pb != nullptr;
}

uint32_t Malloc(BuiltinArgs args) { return ArenaAlloc(args.word(0), false); }

uint32_t Realloc(BuiltinArgs args) { return ArenaRealloc(args.word(0), args.word(1)); }

uint32_t Free(BuiltinArgs args) {
  ArenaFree(args.word(0), ArenaOwner::Script);
  return 1;
}

// memcpy and memmove alike: overlapping ranges copy correctly either way.
uint32_t Memmove(BuiltinArgs args) {
  uint8_t *dst, *src;
  int32_t n = args.integer(2);
  if (!Spans(args.word(0), args.word(1), n, &dst, &src)) return 0;
  std::memmove(dst, src, static_cast<size_t>(n));
  return 1;
}

uint32_t Memset(BuiltinArgs args) {
  int32_t n = args.integer(2);
  uint8_t *dst = n >= 0 ? ArenaSpan(args.word(0), static_cast<uint32_t>(n)) : nullptr;
  if (dst == nullptr) return 0;
  std::memset(dst, static_cast<uint8_t>(args.word(1)), static_cast<size_t>(n));
  return 1;
}

uint32_t Memcmp(BuiltinArgs args) {
  uint8_t *a, *b;
  int32_t n = args.integer(2);
  if (!Spans(args.word(0), args.word(1), n, &a, &b)) return 0;
  int order = std::memcmp(a, b, static_cast<size_t>(n));
  return static_cast<uint32_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// Byte by byte from the start, so overlapping ranges behave as that loop does.
uint32_t Memswap(BuiltinArgs args) {
  uint8_t *a, *b;
  int32_t n = args.integer(2);
  if (n <= 0) return 1;
  if (!Spans(args.word(0), args.word(1), n, &a, &b)) return 0;
  for (int32_t i = 0; i < n; i++) std::swap(a[i], b[i]);
  return 1;
}

const BuiltinBinding kHeapBuiltins[] = {
    {BI_malloc, Malloc},   {BI_realloc, Realloc}, {BI_free, Free},     {BI_memcpy, Memmove},
    {BI_memmove, Memmove}, {BI_memset, Memset},   {BI_memcmp, Memcmp}, {BI_memswap, Memswap},
};

}  // namespace

void BindHeapBuiltins() { BindBuiltins(kHeapBuiltins); }
