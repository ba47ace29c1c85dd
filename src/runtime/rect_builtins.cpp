// The rectangle built-ins: Windows RECT arithmetic on records in script memory.
//
// A rectangle is left, top, right, bottom as signed 32-bit words; sums wrap as
// they did on the 32-bit host. A null or unreadable rectangle fails the call
// with 0 and nothing is written, except that rc_check counts it as empty.
#include <algorithm>

#include "runtime/runtime_builtins.h"
#include "vm/builtins.h"

namespace {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

bool IsEmpty(const Rect &r) { return r.right <= r.left || r.bottom <= r.top; }

int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

int32_t Subtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

uint32_t Store(uint32_t address, const Rect &r) { return ArenaStore(address, r) ? 1 : 0; }

Rect Intersection(const Rect &a, const Rect &b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return IsEmpty(r) ? Rect{} : r;
}

// An empty operand takes no part.
Rect Union(const Rect &a, const Rect &b) {
  if (IsEmpty(a)) return IsEmpty(b) ? Rect{} : b;
  if (IsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// dst = op(a, b); 1 when the result is not empty.
uint32_t Combine(BuiltinArgs args, Rect (*op)(const Rect &, const Rect &)) {
  Rect a, b;
  if (!ArenaLoad(args.word(1), &a) || !ArenaLoad(args.word(2), &b)) return 0;
  Rect r = op(a, b);
  return Store(args.word(0), r) != 0 && !IsEmpty(r) ? 1 : 0;
}

uint32_t RcEmpty(BuiltinArgs args) { return Store(args.word(0), Rect{}); }

uint32_t RcSet(BuiltinArgs args) {
  return Store(args.word(0), {args.integer(1), args.integer(2), args.integer(3), args.integer(4)});
}

uint32_t RcSetWh(BuiltinArgs args) {
  int32_t x = args.integer(1), y = args.integer(2);
  return Store(args.word(0), {x, y, Add(x, args.integer(3)), Add(y, args.integer(4))});
}

uint32_t RcCopy(BuiltinArgs args) {
  Rect r;
  return ArenaLoad(args.word(1), &r) ? Store(args.word(0), r) : 0;
}

uint32_t RcMove(BuiltinArgs args) {
  Rect r;
  if (!ArenaLoad(args.word(0), &r)) return 0;
  int32_t dx = args.integer(1), dy = args.integer(2);
  return Store(args.word(0), {Add(r.left, dx), Add(r.top, dy), Add(r.right, dx), Add(r.bottom, dy)});
}

uint32_t RcIntersect(BuiltinArgs args) { return Combine(args, Intersection); }

uint32_t RcUnion(BuiltinArgs args) { return Combine(args, Union); }

uint32_t RcInflate(BuiltinArgs args) {
  Rect r;
  if (!ArenaLoad(args.word(0), &r)) return 0;
  int32_t dx = args.integer(1), dy = args.integer(2);
  return Store(args.word(0), {Subtract(r.left, dx), Subtract(r.top, dy), Add(r.right, dx), Add(r.bottom, dy)});
}

uint32_t RcIn(BuiltinArgs args) {
  Rect r;
  int32_t x = args.integer(1), y = args.integer(2);
  return ArenaLoad(args.word(0), &r) && r.left <= x && x < r.right && r.top <= y && y < r.bottom ? 1 : 0;
}

uint32_t RcCheck(BuiltinArgs args) {
  Rect r;
  return !ArenaLoad(args.word(0), &r) || IsEmpty(r) ? 1 : 0;
}

const BuiltinBinding kRectBuiltins[] = {
    {BI_rc_empty, RcEmpty}, {BI_rc_set, RcSet},         {BI_rc_setwh, RcSetWh},
    {BI_rc_copy, RcCopy},   {BI_rc_move, RcMove},       {BI_rc_intersect, RcIntersect},
    {BI_rc_union, RcUnion}, {BI_rc_inflate, RcInflate}, {BI_rc_in, RcIn},
    {BI_rc_check, RcCheck},
};

}  // namespace

void BindRectBuiltins() { BindBuiltins(kRectBuiltins); }
