// Arbitrary bytes as a model file, then a random scene around it: a target
// plane of any depth, textures of 24 and 32 bits (one freed before the
// render, and the target itself), lights, camera and objects at any place,
// and projection values of any bit pattern. Every plane's pixels sit between
// guard bytes that are poisoned for the sanitizer and checked after each
// render: planes live in script memory, where ASan cannot see block edges.
//
// The input: a little-endian u16 length and that many bytes of model file,
// then the scene's bytes, taken in the order the code below reads them. A
// small model built from the scene bytes joins the file's, and now and then
// two large ones that overflow the frame's vertex or triangle room. When the
// target is swapped for a plane of another size, setobj and render must
// refuse and leave the new plane alone.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "files/exp_file.h"
#include "graphics/blend_tables.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "graphics/render3d.h"
#include "model/obj_model.h"
#include "platform/error_box.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardFill = 0xEE;
constexpr int32_t kTarget = 1, kTexture24 = 2, kTexture32 = 3, kDoomed = 4, kEmpty = 5;
constexpr int kBitCounts[] = {8, 16, 24, 32};

// Values that break arithmetic, picked by the bytes past the small range.
const float kSpecials[] = {0.0f,   -0.0f,   INFINITY, -INFINITY, NAN,   1e-30f,        1e30f,
                           -1e30f, FLT_MAX, -FLT_MAX, 1e9f,      65536, 2147483648.0f, FLT_TRUE_MIN};

struct Input {
  const uint8_t *data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Little-endian; the statements fix the order the bytes are taken in.
  uint32_t Bytes(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint32_t{Byte()} << (8 * i);
    return value;
  }
  uint32_t Word() { return Bytes(4); }
  // Mostly eighths in [-12, 12), sometimes a special or any bit pattern.
  float Real() {
    const uint8_t b = Byte();
    if (b < 192) return (b - 96) / 8.0f;
    if (b < 192 + static_cast<int>(std::size(kSpecials))) return kSpecials[b - 192];
    return std::bit_cast<float>(Word());
  }
};

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// A plane over a block of script memory with guard bytes before, between
// rows and after its pixels.
struct GuardedPlane {
  uint32_t block;
  size_t size;
  int32_t pitch, used;  // bytes of a row, and of its pixels

  bool Pixel(size_t i) const {
    return i >= kGuard && i < size - kGuard && static_cast<int32_t>((i - kGuard) % pitch) < used;
  }
  // Reads the poisoned guards itself.
  __attribute__((no_sanitize("address"))) void Check() const {
    const uint8_t *bytes = ArenaBase + block;
    for (size_t i = 0; i < size; ++i)
      if (!Pixel(i) && bytes[i] != kGuardFill) std::abort();
  }
};

std::vector<GuardedPlane> g_planes;

void PlaceGuarded(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint8_t seed) {
  const int32_t pitch = (width * bitCount + 31) / 32 * 4, used = width * bitCount / 8;
  const size_t size = static_cast<size_t>(pitch) * height + 2 * kGuard;
  const uint32_t block = ArenaAlloc(static_cast<uint32_t>(size), false, ArenaOwner::Host);
  if (block == 0) std::abort();
  uint8_t *bytes = ArenaSpan(block, static_cast<uint32_t>(size));
  std::memset(bytes, kGuardFill, size);
  auto plane = std::make_unique<Plane>();
  plane->width = width;
  plane->height = height;
  plane->bitCount = bitCount;
  plane->pitch = pitch;
  plane->clip = {0, 0, width, height};
  plane->bits = block + kGuard;  // not a block start: freeing the plane leaves the block
  plane->info = block + 1;       // p3d_tex's handle, only compared; not a block start either
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < used; ++x) plane->Row(y)[x] = static_cast<uint8_t>(x * 7 + y * 13 + seed);
  PlacePlane(slot, std::move(plane));
  ASAN_POISON_MEMORY_REGION(bytes, kGuard);
  ASAN_POISON_MEMORY_REGION(bytes + size - kGuard, kGuard);
  g_planes.push_back({block, size, pitch, used});
}

void CheckGuards() {
  for (const GuardedPlane &g : g_planes) g.Check();
}

// Argument words in script memory, as a script passes them.
uint32_t Call(BuiltinNumber number, std::initializer_list<uint32_t> words) {
  static const uint32_t args = ArenaAlloc(32, true, ArenaOwner::Host);
  uint32_t address = args;
  for (uint32_t word : words) ArenaStore(address, word), address += 4;
  return BuiltinTable[number].handler(BuiltinArgs{args});
}

uint32_t Load(std::vector<uint8_t> bytes) {
  ExpFile file;
  file.data = std::move(bytes);
  return LoadModel(file);
}

// Up to 12 vertices and 23 faces from the input, every index in range.
std::vector<uint8_t> SmallModel(Input &in) {
  const uint32_t vertices = 1 + in.Byte() % 12, faces = in.Byte() % 24;
  ModelFile model{in.Real(), {}, {}};
  for (uint32_t i = 0; i < vertices; ++i) {
    auto &v = model.vertices.emplace_back();
    for (float &f : v) f = in.Real();
  }
  for (uint32_t f = 0; f < faces; ++f) {
    ModelFileFace &face = model.faces.emplace_back();
    for (uint16_t &index : face.index) index = static_cast<uint16_t>(in.Byte() % vertices);
    for (float &t : face.uv) t = in.Real();
    face.group = static_cast<uint8_t>(in.Byte() % 4);
  }
  return ModelFileBytes(model);
}

// Vertices along a line and faces of three neighbours: cheap to draw, as
// they cover next to nothing. Nine copies of the wide one overflow the
// frame's vertices, nine of the dense one its triangles.
std::vector<uint8_t> LineModel(uint32_t vertices, uint32_t faces) {
  ModelFile model{1, {}, {}};
  for (uint32_t i = 0; i < vertices; ++i) model.vertices.push_back({2.0f * i / vertices - 1, 0, 0});
  for (uint32_t f = 0; f < faces; ++f) {
    ModelFileFace &face = model.faces.emplace_back();
    for (uint32_t corner = 0; corner < 3; ++corner) face.index[corner] = static_cast<uint16_t>((f + corner) % vertices);
    for (int uv = 0; uv < 6; ++uv) face.uv[uv] = 0.25f * uv;
    face.group = 0;
  }
  return ModelFileBytes(model);
}

// Records live in one scratch block; an address of 0 is refused by every
// reader.
constexpr uint32_t kPosition = 0, kAngles = 16, kLight = 32, kMaterial = 64, kScratch = 80;

uint32_t Triple(uint32_t scratch, uint32_t offset, Input &in) {
  for (uint32_t i = 0; i < 3; ++i) ArenaStore(scratch + offset + 4 * i, in.Real());
  return in.Byte() % 16 == 15 ? 0 : scratch + offset;
}

// What an event byte does just before a render; the first two must make
// the render refuse.
enum Event { kResize, kUninit, kFreeTexture, kRedepth, kFreeModel, kNormals };
constexpr int kEvents = 8;  // the last two do nothing

struct Scene {
  uint32_t scratch;
  uint32_t models[8];  // by a choice byte: the file's, the small one, the large ones, any handle
  uint32_t textures[6];

  uint32_t PickModel(Input &in) { return models[in.Byte() % 8]; }

  void Materials(Input &in) {
    for (int n = in.Byte() % 8; n > 0; --n) {
      const uint32_t model = PickModel(in), group = in.Byte() % 5;
      ArenaStore(scratch + kMaterial, in.Word());
      ArenaStore(scratch + kMaterial + 4, textures[in.Byte() % 6]);
      ArenaStore(scratch + kMaterial + 8, static_cast<uint8_t>(in.Byte() % 12));
      Call(BI_p3d_material, {model, group, scratch + kMaterial});
    }
  }

  void Lights(Input &in) {
    Call(BI_p3d_env, {Bits(in.Real()), Bits(in.Real()), Bits(in.Real())});
    for (int n = in.Byte() % 21; n > 0; --n) {
      for (uint32_t i = 0; i < 4; ++i) ArenaStore(scratch + kLight + 4 * i, in.Real());
      ArenaStore(scratch + kLight + 16, static_cast<uint8_t>(in.Byte() % 3));
      Call(BI_p3d_light, {scratch + kLight, Bits(in.Real()), Bits(in.Real()), Bits(in.Real())});
    }
  }

  // One frame; false once the renderer is gone (uninit).
  bool RenderFrame(Input &in) {
    Call(BI_p3d_clear, {});
    const uint32_t position = Triple(scratch, kPosition, in);
    Call(BI_p3d_view, {position, Triple(scratch, kAngles, in)});
    Lights(in);
    for (int n = in.Byte() % 8; n > 0; --n) {
      const uint32_t model = PickModel(in), at = Triple(scratch, kPosition, in);
      const uint32_t angles = Triple(scratch, kAngles, in);
      // Copies in one place, to reach the frame's limits.
      for (int copies = in.Byte() % 8 == 7 ? 20 : 1; copies > 0; --copies) Call(BI_p3d_setobj, {model, at, angles});
    }
    const auto event = static_cast<Event>(in.Byte() % kEvents);
    std::vector<uint8_t> before;
    switch (event) {
      case kResize: {
        const Plane *old = FindPlane(kTarget);
        PlaceGuarded(kTarget, old->width + 1, old->height, old->bitCount, 1);
        const Plane *now = FindPlane(kTarget);
        before.assign(ArenaBase + now->bits,
                      ArenaBase + now->bits + size_t{static_cast<uint32_t>(now->pitch)} * now->height);
        if (Call(BI_p3d_setobj, {models[0], scratch + kPosition, scratch + kAngles}) != 0) std::abort();
        break;
      }
      case kUninit:
        Call(BI_p3d_uninit, {});
        break;
      case kFreeTexture:
        FreePlane(kDoomed);
        break;
      case kRedepth: {
        const Plane *old = FindPlane(kTarget);
        PlaceGuarded(kTarget, old->width, old->height, kBitCounts[in.Byte() % 4], 2);
        break;
      }
      case kFreeModel:
        Call(BI_p3d_free, {PickModel(in)});
        break;
      case kNormals:
        Call(BI_p3d_normal, {PickModel(in)});
        break;
      default:
        break;
    }
    const uint32_t drawn = Call(BI_p3d_render, {});
    CheckGuards();
    if (event == kUninit || event == kResize) {
      const Plane *now = FindPlane(kTarget);
      if (drawn != 0 || (!before.empty() && std::memcmp(before.data(), ArenaBase + now->bits, before.size()) != 0))
        std::abort();
    }
    return event != kUninit && event != kResize;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint32_t scratch = [] {
    SetErrorLevel(0);
    BuildBlendTables();
    BindGraphicsBuiltins();
    return ArenaAlloc(kScratch, true, ArenaOwner::Host);
  }();
  Input in{data, size};
  const size_t fileSize = std::min<size_t>(in.Bytes(2), in.size);
  std::vector<uint8_t> file(in.data, in.data + fileSize);
  in.data += fileSize, in.size -= fileSize;

  struct Shape {
    int32_t slot, largest, bitCount;
  };
  // A bit count of 0 is taken from the input.
  for (const Shape &s :
       {Shape{kTarget, 64, 0}, Shape{kTexture24, 32, 24}, Shape{kTexture32, 32, 32}, Shape{kDoomed, 8, 24}}) {
    const int32_t width = 1 + in.Byte() % s.largest, height = 1 + in.Byte() % s.largest;
    const int32_t bitCount = s.bitCount == 0 ? kBitCounts[in.Byte() % 4] : s.bitCount;
    PlaceGuarded(s.slot, width, height, bitCount, static_cast<uint8_t>(s.slot));
  }
  const float focal = in.Real(), nearZ = in.Real(), farZ = in.Real();
  const int32_t initOn = in.Byte() % 8 == 7 ? kEmpty : kTarget;

  Scene scene{scratch, {}, {}};
  if (Call(BI_p3d_init, {static_cast<uint32_t>(initOn), Bits(focal), Bits(nearZ), Bits(farZ)}) != 0) {
    // Models after init: init frees them all.
    const uint32_t fromFile = Load(std::move(file)), small = Load(SmallModel(in));
    static const std::vector<uint8_t> wide = LineModel(4096, 64), dense = LineModel(64, 8192);
    const bool large = in.Byte() % 32 == 0;  // slow: rarely
    scene.models[0] = scene.models[1] = fromFile;
    scene.models[2] = scene.models[3] = small;
    scene.models[4] = large ? Load(wide) : 0;
    scene.models[5] = large ? Load(dense) : 0;
    scene.models[6] = in.Word() % 1100;  // mostly free slots
    scene.models[7] = fromFile + 1;
    const int32_t slots[6] = {0, kTexture24, kTexture32, kDoomed, kTarget, kEmpty};
    for (int i = 0; i < 6; ++i) scene.textures[i] = Call(BI_p3d_tex, {static_cast<uint32_t>(slots[i])});
    scene.Materials(in);
    for (int frames = 0; frames < 3 && in.size > 0; ++frames)
      if (!scene.RenderFrame(in)) break;
    Call(BI_p3d_uninit, {});
  } else if (initOn == kTarget) {
    std::abort();  // a drawable target of at most 64 x 64 must be accepted
  }
  CheckGuards();
  for (int32_t slot = kTarget; slot <= kDoomed; ++slot) FreePlane(slot);
  for (const GuardedPlane &g : g_planes) {
    ASAN_UNPOISON_MEMORY_REGION(ArenaBase + g.block, g.size);
    ArenaFree(g.block);
  }
  g_planes.clear();
  return 0;
}
