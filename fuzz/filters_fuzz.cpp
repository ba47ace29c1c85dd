// Random parameter records into every filter and effect built-in, on small
// planes of every depth whose pixels sit between guard bytes: a write or a
// read-modify-write outside a plane's pixels shows as a changed guard byte
// (the planes live in script memory, where the sanitizer cannot see block
// edges), anything else the sanitizers catch. Scripts may write the effect
// meshes, so random floats go into them too.
//
// The input is a header of plane shapes, then records: an operation byte and
// the words of its arguments. Argument words are plane numbers, rectangles
// and quadrilaterals in script memory, floats of any bit pattern, or raw
// words, as the operation's table row says.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "platform/error_box.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

constexpr int kPlanes = 4;  // slots 1..4; slot 5 stays empty
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardFill = 0xEE;
constexpr int kMaxArgs = 7;

// What one argument word is made from.
enum Kind : uint8_t { kPlane, kRect, kQuad, kFloat, kWord, kSmall, kSlot };

struct Operation {
  BuiltinNumber number;
  Kind args[kMaxArgs];
  int count;
};

// clang-format off
const Operation kOperations[] = {
    {BI_freemap,   {kPlane, kQuad, kPlane, kRect, kWord}, 5},
    {BI_smooth,    {kPlane, kRect, kPlane, kRect, kWord}, 5},
    {BI_rotate,    {kPlane, kRect, kPlane, kRect, kWord, kWord}, 6},
    {BI_tiled,     {kPlane, kRect, kPlane, kRect, kWord, kWord}, 6},
    {BI_scroll,    {kPlane, kRect, kWord, kWord}, 4},
    {BI_noise,     {kPlane, kRect, kWord}, 3},
    {BI_slice,     {kPlane, kRect, kWord}, 3},
    {BI_gradation, {kPlane, kSmall, kSmall, kPlane, kRect}, 5},
    {BI_mosaic,    {kPlane, kSmall, kSmall, kPlane, kRect, kWord, kWord}, 7},
    {BI_monotone,  {kPlane, kRect, kWord, kWord}, 4},
    {BI_blur,      {kPlane, kSmall, kSmall, kPlane, kRect, kWord}, 6},
    {BI_fire,      {kPlane, kRect}, 2},
    {BI_ef_init,   {kSlot, kPlane, kRect, kPlane, kRect}, 5},
    {BI_ef_free,   {kSlot}, 1},
    {BI_ef_copy,   {kSlot}, 1},
    {BI_ef_rotate, {kSlot, kFloat, kFloat, kFloat, kFloat}, 5},
    {BI_ef_tunnel, {kSlot, kFloat, kFloat, kFloat}, 4},
    {BI_ef_land,   {kSlot, kFloat, kFloat, kFloat, kFloat}, 5},
    {BI_ef_ball,   {kSlot, kFloat, kFloat, kFloat, kFloat}, 5},
    {BI_ef_whirl,  {kSlot, kFloat}, 2},
    {BI_ef_raster, {kSlot, kFloat, kFloat, kFloat}, 4},
    {BI_ef_blob,   {kSlot, kFloat, kFloat, kFloat, kFloat}, 5},
    {BI_ef_water,  {kSlot, kFloat}, 2},
    {BI_ef_clear,  {kSlot}, 1},
    {BI_ef_lens,   {kSlot, kFloat, kFloat, kFloat, kFloat}, 5},
};
// clang-format on

constexpr int kBitCounts[] = {8, 16, 24, 32, 1, 4};

struct Input {
  const uint8_t *data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t Word() { return Byte() | Byte() << 8 | Byte() << 16 | static_cast<uint32_t>(Byte()) << 24; }
  // Mostly near the planes, sometimes far outside them.
  int32_t Coordinate() {
    const uint8_t b = Byte();
    return b < 224 ? static_cast<int32_t>(b % 40) - 8 : static_cast<int32_t>(Word());
  }
};

struct GuardedPlane {
  uint32_t block = 0;
  size_t size = 0;
  std::vector<bool> pixel;  // per byte of the block: inside the pixels
};
GuardedPlane g_planes[kPlanes];

void MakePlane(int index, int32_t width, int32_t height, int32_t bitCount) {
  GuardedPlane &g = g_planes[index];
  const int32_t pitch = (width * bitCount + 31) / 32 * 4;
  g.size = static_cast<size_t>(pitch) * height + 2 * kGuard;
  g.block = ArenaAlloc(static_cast<uint32_t>(g.size), false, ArenaOwner::Host);
  if (g.block == 0) std::abort();
  std::memset(ArenaSpan(g.block, static_cast<uint32_t>(g.size)), kGuardFill, g.size);
  g.pixel.assign(g.size, false);
  const size_t used = (static_cast<size_t>(width) * bitCount + 7) / 8;
  for (size_t i = kGuard; i < g.size - kGuard; ++i) g.pixel[i] = (i - kGuard) % pitch < used;
  auto plane = std::make_unique<Plane>();
  plane->width = width;
  plane->height = height;
  plane->bitCount = bitCount;
  plane->pitch = pitch;
  plane->clip = {0, 0, width, height};
  plane->bits = g.block + kGuard;  // not a block start: freeing the plane leaves the block
  for (int32_t y = 0; y < height; ++y)
    for (size_t x = 0; x < used; ++x) plane->Row(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
  PlacePlane(index + 1, std::move(plane));
}

void CheckGuards() {
  for (const GuardedPlane &g : g_planes) {
    const uint8_t *bytes = ArenaBase + g.block;
    for (size_t i = 0; i < g.size; ++i)
      if (!g.pixel[i] && bytes[i] != kGuardFill) std::abort();
  }
}

uint32_t Argument(Kind kind, Input &in, std::vector<uint32_t> &blocks) {
  switch (kind) {
    case kPlane:
      return in.Byte() % (kPlanes + 2);  // 0 and 5..: empty slots
    case kSlot:
      return in.Byte() % 10;  // slots 8 and 9 do not exist
    case kRect:
    case kQuad: {
      if (in.Byte() % 8 == 0) return 0;  // the whole plane
      const uint32_t words = kind == kRect ? 4 : 8;
      const uint32_t block = ArenaAlloc(4 * words, false);
      blocks.push_back(block);
      for (uint32_t i = 0; i < words; ++i) ArenaStore(block + 4 * i, in.Coordinate());
      return block;
    }
    case kSmall:
      return static_cast<uint32_t>(in.Coordinate());
    case kFloat:
    case kWord:
      return in.Byte() % 4 == 0 ? static_cast<uint32_t>(in.Coordinate()) : in.Word();
  }
  return 0;
}

// Writes random floats into an effect's mesh, as a script may.
void ScribbleOnMesh(Input &in) {
  const uint32_t out = ArenaAlloc(12, true);
  const uint32_t args[2] = {static_cast<uint32_t>(in.Byte() % 8), out};
  const uint32_t argBlock = ArenaAlloc(sizeof args, false);
  std::memcpy(ArenaSpan(argBlock, sizeof args), args, sizeof args);
  uint32_t info[3] = {};
  if (BuiltinTable[BI_ef_info].handler(BuiltinArgs{argBlock}) != 0 && ArenaLoad(out, &info)) {
    const uint64_t points = uint64_t{info[0] + 1} * (info[1] + 1);
    for (int n = in.Byte() % 8; n > 0 && points > 0; --n)
      ArenaStore(info[2] + static_cast<uint32_t>(in.Word() % (2 * points)) * 4, in.Word());
  }
  ArenaFree(argBlock);
  ArenaFree(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    SetErrorLevel(0);
    BuildBlendTables();
    BindGraphicsBuiltins();
    return true;
  }();
  (void)ready;
  Input in{data, size};
  for (int i = 0; i < kPlanes; ++i)
    MakePlane(i, 1 + in.Byte() % 24, 1 + in.Byte() % 24, kBitCounts[in.Byte() % 6]);
  Screen.multiThreading = in.Byte() % 2 == 1;
  for (int steps = 0; in.size > 0 && steps < 64; ++steps) {
    const uint8_t op = in.Byte();
    if (op % (std::size(kOperations) + 1) == std::size(kOperations)) {
      ScribbleOnMesh(in);
      continue;
    }
    const Operation &o = kOperations[op % (std::size(kOperations) + 1)];
    std::vector<uint32_t> blocks;
    uint32_t words[kMaxArgs];
    for (int a = 0; a < o.count; ++a) words[a] = Argument(o.args[a], in, blocks);
    const uint32_t argBlock = ArenaAlloc(4 * kMaxArgs, false);
    std::memcpy(ArenaSpan(argBlock, 4 * kMaxArgs), words, sizeof words);
    BuiltinTable[o.number].handler(BuiltinArgs{argBlock});
    ArenaFree(argBlock);
    for (uint32_t block : blocks) ArenaFree(block);
    CheckGuards();
  }
  FreeAllEffects();
  for (int i = 0; i < kPlanes; ++i) {
    FreePlane(i + 1);
    ArenaFree(g_planes[i].block);
  }
  return 0;
}
