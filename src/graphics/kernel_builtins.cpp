// gcopy, gblit and gblita: the script side of the transfer engine. A null
// record pointer means the default (the whole plane, mode 0); a record that
// cannot be read fails the call with 0.
#include "graphics/graphics.h"
#include "graphics/kernels.h"
#include "vm/builtins.h"

namespace {

// A record argument: null keeps the default; false when it cannot be read.
template <class Record>
bool ReadRecord(uint32_t address, Record *record) {
  return address == 0 || ArenaLoad(address, record);
}

// gcopy(destination, x, y, source, rect, mode)
uint32_t Gcopy(BuiltinArgs args) {
  const int32_t source = args.integer(3);
  PlaneRect rect;
  BlendMode mode;
  if (!ReadRecord(args.word(4), &rect) || !ReadRecord(args.word(5), &mode)) return 0;
  return CopyPlaneRect(FindPlane(args.integer(0)), args.integer(1), args.integer(2), FindPlane(source),
                       args.word(4) != 0 ? &rect : nullptr, FindMaskPlane(source), mode);
}

// gblit and gblita(destination, destination rect, source, source rect, mode, angle)
uint32_t Blit(BuiltinArgs args, BlitSampling sampling) {
  const int32_t source = args.integer(2);
  PlaneRect to, from;
  BlendMode mode;
  if (!ReadRecord(args.word(1), &to) || !ReadRecord(args.word(3), &from) || !ReadRecord(args.word(4), &mode)) return 0;
  return BlitPlaneRect(FindPlane(args.integer(0)), args.word(1) != 0 ? &to : nullptr, FindPlane(source),
                       args.word(3) != 0 ? &from : nullptr, FindMaskPlane(source), mode, args.integer(5), sampling);
}

uint32_t Gblit(BuiltinArgs args) { return Blit(args, BlitSampling::kNearest); }

uint32_t Gblita(BuiltinArgs args) { return Blit(args, BlitSampling::kFiltered); }

const BuiltinBinding kKernelBuiltins[] = {
    {BI_gcopy, Gcopy},
    {BI_gblit, Gblit},
    {BI_gblita, Gblita},
};

}  // namespace

void BindKernelBuiltins() { BindBuiltins(kKernelBuiltins); }
