// The 3D renderer called as scripts call it: a projected triangle's pixels,
// lighting, the shading types, the depth order, culling, textures, hostile
// models and planes, and the converter's cube and sphere in every material.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "files/exp_file.h"
#include "files/fast_file.h"
#include "golden_image.h"
#include "graphics/blend_tables.h"
#include "graphics/plane.h"
#include "graphics/render3d.h"
#include "guarded_plane.h"
#include "model/obj_model.h"
#include "platform/path_resolver.h"
#include "plane_pixels.h"
#include "script_memory_test.h"
#include "temp_folder.h"

namespace {

constexpr int32_t kTarget = 760, kTexture = 761, kOther = 762;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }

struct Point {
  float x, y, z;
};

using Vertices = std::vector<std::array<float, 3>>;
using Faces = std::vector<ModelFileFace>;

std::vector<uint8_t> ModelBytes(const Vertices &vertices, const Faces &faces, float radius) {
  return ModelFileBytes({radius, vertices, faces});
}

uint32_t Load(const std::vector<uint8_t> &bytes) {
  ExpFile file;
  file.data = bytes;
  return LoadModel(file);
}

// A triangle whose corners project, at distance 10 with focal length 100 on
// a 64 x 48 target, to (22, 4), (52, 34) and (22, 34); its centre lies on the
// view axis and it faces the camera.
const Vertices kTriangle = {{-1, 2, 0}, {2, -1, 0}, {-1, -1, 0}};
const Faces kTriangleFace = {{{0, 1, 2}, {0, 0, 1, 0, 0, 1}, 0}};
// The same corners running the other way round.
const Faces kTriangleBack = {{{0, 2, 1}, {0, 0, 0, 1, 1, 0}, 0}};

// A square of side 2s in the plane z = 0, facing the camera, texture
// coordinates 0..1 from its top left corner.
uint32_t Square(float s, uint8_t group = 0) {
  return Load(ModelBytes({{-s, s, 0}, {s, s, 0}, {s, -s, 0}, {-s, -s, 0}},
                         {{{0, 1, 2}, {0, 0, 1, 0, 1, 1}, group}, {{0, 2, 3}, {0, 0, 1, 1, 0, 1}, group}},
                         s * 1.5f));
}

uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16 | uint32_t{a} << 24;
}

class Render3dTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    BuildBlendTables();
    BindRender3dBuiltins();
  }
  void TearDown() override {
    FreeRender3d();
    for (int32_t slot : {kTarget, kTexture, kOther}) FreePlane(slot);
    ScriptMemoryTest::TearDown();
  }

  static Plane &Make(int32_t slot, int32_t width, int32_t height, int32_t bitCount) {
    PlacePlane(slot, CreatePlane(width, height, bitCount));
    return *FindPlane(slot);
  }

  uint32_t Floats(std::initializer_list<float> values) {
    const uint32_t block = Keep(ArenaAlloc(static_cast<uint32_t>(4 * values.size()), false));
    uint32_t at = block;
    for (float v : values) ArenaStore(at, v), at += 4;
    return block;
  }
  uint32_t Material(uint32_t colour, uint32_t texture, uint8_t type) {
    const uint32_t block = Keep(ArenaAlloc(12, true));
    ArenaStore(block, colour);
    ArenaStore(block + 4, texture);
    ArenaStore(block + 8, type);
    return block;
  }

  uint32_t Init(int32_t plane, float focal = 100, float nearZ = 1, float farZ = 1000) {
    return CallBuiltin(BI_p3d_init, {static_cast<uint32_t>(plane), Word(focal), Word(nearZ), Word(farZ)});
  }
  // A frame: cleared, camera at the origin looking along z, the ambient light.
  void Begin(float ambient) {
    CallBuiltin(BI_p3d_clear, {});
    CallBuiltin(BI_p3d_view, {Floats({0, 0, 0}), Floats({0, 0, 0})});
    CallBuiltin(BI_p3d_env, {Word(ambient), Word(ambient), Word(ambient)});
  }
  uint32_t Light(float r, float g, float b, float range, uint8_t type, float x, float y, float z) {
    const uint32_t record = Keep(ArenaAlloc(20, true));
    ArenaStore(record, r), ArenaStore(record + 4, g), ArenaStore(record + 8, b), ArenaStore(record + 12, range);
    ArenaStore(record + 16, type);
    return CallBuiltin(BI_p3d_light, {record, Word(x), Word(y), Word(z)});
  }
  uint32_t SetMaterial(uint32_t model, uint32_t group, uint32_t colour, uint8_t type, uint32_t texture = 0) {
    return CallBuiltin(BI_p3d_material, {model, group, Material(colour, texture, type)});
  }
  uint32_t Place(uint32_t model, Point at, Point angles = {0, 0, 0}) {
    return CallBuiltin(BI_p3d_setobj, {model, Floats({at.x, at.y, at.z}), Floats({angles.x, angles.y, angles.z})});
  }
  uint32_t Render() { return CallBuiltin(BI_p3d_render, {}); }

  // The hand-worked triangle drawn flat in one material on a cleared target.
  void DrawTriangle(uint32_t colour, uint8_t type, float ambient) {
    const uint32_t model = Load(ModelBytes(kTriangle, kTriangleFace, 3));
    SetMaterial(model, 0, colour, type);
    Begin(ambient);
    Place(model, {0, 0, 10});
    Render();
  }
};

// Rows 5..33 (row 4 has no width), from the left edge x = 22 up to, not
// including, the edge from (22, 4) to (52, 34).
bool InsideTriangle(int32_t x, int32_t y) { return y >= 5 && y <= 33 && x >= 22 && x < y + 18; }

TEST_F(Render3dTest, ProjectsTheCornersAndFillsExactlyTheTriangle) {
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  DrawTriangle(0xFFFFFF, 0, 1);
  int drawn = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t expected = InsideTriangle(x, y) ? 0xFFFFFFFF : 0;
      ASSERT_EQ(Get(target, x, y), expected) << x << "," << y;
      drawn += expected != 0;
    }
  EXPECT_EQ(drawn, 435);
}

TEST_F(Render3dTest, LightsAFlatFace) {
  // Colour r 255, g 192, b 160 under an ambient 0.5 (light byte 128); each
  // channel becomes colour + light - 255.
  struct Case {
    const char *what;
    std::function<void()> lights;
    uint32_t pixel;
  };
  const Case cases[] = {
      {"ambient only", [] {}, Bgra(33, 65, 128)},
      // Straight ahead: s = -1, red 0.25 more: 0.75 -> 191.
      {"directional, red", [this] { Light(0.25f, 0, 0, 0, 0, 0, 0, 0); }, Bgra(33, 65, 191)},
      // Turned by 60 degrees: s = -0.5, 0.4 x 0.5 more: 0.7 -> 179 (178.5 up).
      {"directional at 60 degrees", [this] { Light(0.4f, 0.4f, 0.4f, 0, 0, kPi / 3, 0, 0); },
       Bgra(84, 116, 179)},
      {"directional from behind the face", [this] { Light(1, 1, 1, 0, 0, kPi, 0, 0); },
       Bgra(33, 65, 128)},
      // At the camera, range 20, the face centre 10 away: s = -1 x 300 / 400,
      // 0.4 x 0.75 = 0.3 more: 0.8 -> 204.
      {"point in range", [this] { Light(0.4f, 0.4f, 0.4f, 20, 1, 0, 0, 0); }, Bgra(109, 141, 204)},
      {"point farther than its range", [this] { Light(1, 1, 1, 5, 1, 0, 0, 0); },
       Bgra(33, 65, 128)},
      {"seventeenth light",
       [this] {
         for (int i = 0; i < 16; ++i) Light(0, 0, 0, 0, 0, 0, 0, 0);
         Light(1, 1, 1, 0, 0, 0, 0, 0);
       },
       Bgra(33, 65, 128)},
  };
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  const uint32_t model = Load(ModelBytes(kTriangle, kTriangleFace, 3));
  SetMaterial(model, 0, 0xFFC0A0, 0);
  for (const Case &c : cases) {
    Begin(0.5f);
    c.lights();
    Place(model, {0, 0, 10});
    Render();
    EXPECT_EQ(Get(target, 25, 30), c.pixel) << c.what;
  }
}

TEST_F(Render3dTest, ShadesAddsAndKeepsGouraudBetween8And247) {
  struct Case {
    uint8_t type;
    float ambient;
    uint32_t colour, before, after;
  };
  const Case cases[] = {
      {1, 1, 0xFFFFFF, 0, Bgra(247, 247, 247)},  // 255 x 240 + 2048 = 63248 -> 247
      {2, 1, 0xFFFFFF, 0, Bgra(247, 247, 247)},
      {1, 0, 0x000000, 0, Bgra(8, 8, 8)},  // 2048 -> 8
      {3, 1, 0x102030, Bgra(10, 20, 30, 40), Bgra(58, 52, 46, 255)},  // added to the target
      {3, 0, 0xFFFFFF, Bgra(10, 20, 30, 40), Bgra(10, 20, 30, 255)},  // adds nothing, darkens nothing
      {4, 1, 0xFFFFFF, Bgra(10, 20, 30, 40), Bgra(255, 255, 255, 255)},
  };
  const Plane &target = Make(kTarget, 64, 48, 32);
  for (const Case &c : cases) {
    ASSERT_EQ(Init(kTarget), 1u);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) Put(target, x, y, c.before);
    DrawTriangle(c.colour, c.type, c.ambient);
    EXPECT_EQ(Get(target, 25, 30), c.after) << "type " << int{c.type} << " ambient " << c.ambient;
    EXPECT_EQ(Get(target, 60, 2), c.before) << "type " << int{c.type};
  }
}

TEST_F(Render3dTest, SolidTypesWriteTheColourBytesOnShallowTargets) {
  for (int32_t depth : {8, 16, 24}) {
    const Plane &target = Make(kTarget, 64, 48, depth);
    ASSERT_EQ(Init(kTarget), 1u);
    DrawTriangle(0x112233, 0, 1);
    const uint32_t mask = depth == 32 ? 0xFFFFFFFF : (1u << depth) - 1;
    EXPECT_EQ(Get(target, 25, 30), 0xFF112233 & mask) << depth;
  }
}

TEST_F(Render3dTest, NearerFacesWinWhateverTheOrder) {
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  const uint32_t red = Square(1), blue = Square(4), added = Square(1), hidden = Square(0.5f);
  SetMaterial(red, 0, 0xFF0000, 0);
  SetMaterial(blue, 0, 0x0000FF, 0);
  SetMaterial(added, 0, 0x008000, 3);
  SetMaterial(hidden, 0, 0x0000FF, 3);
  for (bool redFirst : {true, false}) {
    Begin(1);
    if (redFirst) Place(red, {0, 0, 10});
    Place(blue, {0, 0, 20});
    if (!redFirst) Place(red, {0, 0, 10});
    Render();
    EXPECT_EQ(Get(target, 32, 24), Bgra(0, 0, 255)) << redFirst;  // red in front
    EXPECT_EQ(Get(target, 32, 8), Bgra(255, 0, 0)) << redFirst;  // blue around it
  }
  // An added square in front brightens the red; one behind it is hidden.
  Begin(1);
  Place(red, {0, 0, 10});
  Place(added, {0, 0, 5});
  Place(hidden, {0, 0, 15});
  Render();
  EXPECT_EQ(Get(target, 32, 24), Bgra(0, 128, 255));
}

TEST_F(Render3dTest, CullsBackFacesAndFacesCrossingTheNearDistance) {
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  const uint32_t back = Load(ModelBytes(kTriangle, kTriangleBack, 3));
  SetMaterial(back, 0, 0xFFFFFF, 0);
  Begin(1);
  Place(back, {0, 0, 10});
  Render();
  EXPECT_EQ(Get(target, 25, 30), 0u) << "back face";
  SetMaterial(back, 0, 0xFFFFFF, 3);  // two-sided
  Begin(1);
  Place(back, {0, 0, 10});
  Render();
  EXPECT_EQ(Get(target, 25, 30), 0xFFFFFFFF) << "two-sided back face";

  // One corner 0.5 in front of the camera, nearer than the near distance 1.
  const std::vector<uint32_t> before = Pixels(target);
  const uint32_t crossing = Load(ModelBytes({{-1, 2, 0}, {2, -1, 0}, {-1, -1, -9.5f}}, kTriangleFace, 10));
  SetMaterial(crossing, 0, 0xFFFFFF, 0);
  Begin(1);
  Place(crossing, {0, 0, 10});
  Render();
  EXPECT_EQ(Pixels(target), before);
}

TEST_F(Render3dTest, SkipsObjectsOutsideTheViewByTheirSphere) {
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  // Radius 0 although the triangle reaches x = 2: a sphere left of the view
  // (x = -4 at distance 10 projects to -40) rejects it whole.
  const uint32_t model = Load(ModelBytes(kTriangle, kTriangleFace, 0));
  SetMaterial(model, 0, 0xFFFFFF, 0);
  Begin(1);
  Place(model, {-4, 0, 10});
  Render();
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(64 * 48, 0));
  // At x = -3 the sphere's centre is just inside (-30 against half width 32).
  Place(model, {-3, 0, 10});
  Render();
  EXPECT_EQ(Get(target, 2, 30), 0xFFFFFFFF);
}

// A 4 x 4 texture whose texel (c, r) is blue 200, green 40 c, red 40 r, alpha
// 128 on 32-bit planes.
const Plane &MakeTexture(int32_t bitCount) {
  PlacePlane(kTexture, CreatePlane(4, 4, bitCount));
  const Plane &texture = *FindPlane(kTexture);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) Put(texture, c, r, Bgra(200, static_cast<uint8_t>(40 * c), static_cast<uint8_t>(40 * r), 128));
  return texture;
}

TEST_F(Render3dTest, MapsDarkensAndBlendsTextures) {
  // A square of side 3.2 at distance 10 covers pixels 16..47 across and
  // 8..39 down: 8 pixels per texel.
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  const uint32_t model = Square(1.6f);
  for (int32_t bits : {24, 32}) {
    MakeTexture(bits);
    const uint32_t texture = CallBuiltin(BI_p3d_tex, {kTexture});
    ASSERT_NE(texture, 0u);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) Put(target, x, y, Bgra(0, 0, 0, 0));
    // Ambient 0.5 (128) with colour 0: each channel lowered by 127.
    SetMaterial(model, 0, 0, 6, texture);
    Begin(0.5f);
    Place(model, {0, 0, 10});
    Render();
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const int lit[3] = {200 - 127, std::max(40 * c - 127, 0), std::max(40 * r - 127, 0)};
        // 32 bits: laid over black by alpha 128, x 128 / 255 truncated.
        const auto out = [&](int v) { return static_cast<uint8_t>(bits == 32 ? v * 128 / 255 : v); };
        EXPECT_EQ(Get(target, 20 + 8 * c, 12 + 8 * r), Bgra(out(lit[0]), out(lit[1]), out(lit[2])))
            << bits << " bits, texel " << c << "," << r;
      }
  }
  EXPECT_EQ(CallBuiltin(BI_p3d_tex, {kOther}), 0u);
}

TEST_F(Render3dTest, TexturesRepeatAndGoneTexturesDrawNothing) {
  const Plane &target = Make(kTarget, 64, 48, 32);
  ASSERT_EQ(Init(kTarget), 1u);
  // Coordinates 0..2: the 4 x 4 texture twice across, 4 pixels per texel.
  const uint32_t model = Load(ModelBytes({{-1.6f, 1.6f, 0}, {1.6f, 1.6f, 0}, {1.6f, -1.6f, 0}, {-1.6f, -1.6f, 0}},
                                         {{{0, 1, 2}, {0, 0, 2, 0, 2, 2}, 0}, {{0, 2, 3}, {0, 0, 2, 2, 0, 2}, 0}}, 3));
  MakeTexture(24);
  SetMaterial(model, 0, 0, 7, CallBuiltin(BI_p3d_tex, {kTexture}));
  Begin(1);
  Place(model, {0, 0, 10});
  Render();
  // Gouraud darkening is at least 8: 200 - 8 = 192.
  EXPECT_EQ(Get(target, 17, 9), Bgra(192, 0, 0));
  EXPECT_EQ(Get(target, 17 + 16, 9 + 4), Bgra(192, 0, 32));  // texel (0, 1) again
  EXPECT_EQ(Get(target, 17 + 12, 9 + 20), Bgra(192, 112, 32));  // texel (3, 1) of the second copy

  FreePlane(kTexture);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) Put(target, x, y, 0);
  Begin(1);
  Place(model, {0, 0, 10});
  EXPECT_EQ(Render(), 1u);
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(64 * 48, 0));
}

TEST_F(Render3dTest, RefusesBrokenModelFiles) {
  const std::vector<uint8_t> good = ModelBytes(kTriangle, kTriangleFace, 3);
  const auto with = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"empty", {}},
      {"shorter than the header", {3, 0, 1, 0}},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a face count past the file", with(ModelBytes(kTriangle, {}, 3), 2, 1)},
      {"an index past the vertices", with(good, 8 + 36 + 4, 3)},  // the third index: vertex 3 of 3
  };
  for (const Case &c : cases) EXPECT_EQ(Load(c.bytes), 0u) << c.what;
  EXPECT_NE(Load(good), 0u);
}

TEST_F(Render3dTest, LoadsFromFilesAndRunsOutOfSlots) {
  TempFolder folder("tamris-models", TempFolder::kCurrent);
  const std::vector<uint8_t> bytes = ModelBytes(kTriangle, kTriangleFace, 3);
  std::ofstream("tri.mdl", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  ForgetAllFolders();
  SetFileSources(3);  // plain files as well as archives
  const uint32_t first = CallBuiltin(BI_p3d_load, {Str("tri.mdl")});
  const uint32_t missing = CallBuiltin(BI_p3d_load, {Str("missing.mdl")});
  SetFileSources(1);
  ForgetAllFolders();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(missing, 0u);
  for (int i = 1; i < 1024; ++i) ASSERT_NE(Load(bytes), 0u) << i;
  EXPECT_EQ(Load(bytes), 0u) << "1025th model";
  EXPECT_EQ(CallBuiltin(BI_p3d_free, {first}), 1u);
  EXPECT_EQ(Load(bytes), first);
  for (uint32_t handle : {0u, 1025u, 0xFFFFFFFFu}) {
    EXPECT_EQ(CallBuiltin(BI_p3d_free, {handle}), 0u) << handle;
    EXPECT_EQ(CallBuiltin(BI_p3d_normal, {handle}), 0u) << handle;
  }
  EXPECT_EQ(CallBuiltin(BI_p3d_material, {first, 0, Material(0, 0, 11)}), 0u) << "type 11";
}

TEST_F(Render3dTest, HostileModelsAndPlanesStayInsideTheTarget) {
  const uint32_t block = Keep(ArenaAlloc(GuardedBlockSize(40, 30, 32), false));
  std::memset(ArenaSpan(block, GuardedBlockSize(40, 30, 32)), kGuardFill, GuardedBlockSize(40, 30, 32));
  const Plane &target = PlaceGuardedPlane(kTarget, block, 40, 30, 32, 0);
  ASSERT_EQ(Init(kTarget, 1e6f, 1e-30f, 1e30f), 1u);
  MakeTexture(32);
  const uint32_t texture = CallBuiltin(BI_p3d_tex, {kTexture});
  const uint32_t huge = Load(ModelBytes({{-1e30f, 1e30f, 0}, {1e30f, 3, 1}, {-2, -1e25f, 2}, {kNaN, 0, 1}},
                                        {{{0, 1, 2}, {1e30f, -1e30f, kNaN, 3, 0, 1e9f}, 0},
                                         {{2, 1, 0}, {0, 0, 0, 0, 0, 0}, 1},
                                         {{0, 3, 1}, {0, 0, 1, 1, 2, 2}, 0}},
                                        kNaN));
  ASSERT_NE(huge, 0u);
  for (uint8_t type = 0; type < 11; ++type) {
    SetMaterial(huge, 0, 0xFFFFFF, type, texture);
    SetMaterial(huge, 1, 0x808080, static_cast<uint8_t>(10 - type), texture);
    Begin(1);
    Light(1, 1, 1, 1e30f, 1, 0, 0, 0);
    Place(huge, {0, 0, 1e-20f});
    Place(huge, {0, 0, 5}, {1, 2, 3});
    Render();
    ExpectGuardIntact(target);
  }
  // A target replaced by a plane of another size is refused.
  Make(kTarget, 20, 20, 32);
  Begin(1);
  EXPECT_EQ(Place(huge, {0, 0, 5}), 0u);
  EXPECT_EQ(Render(), 0u);
  EXPECT_EQ(Pixels(*FindPlane(kTarget)), std::vector<uint32_t>(20 * 20, 0));
  // Nothing to draw into before p3d_init or after p3d_uninit.
  EXPECT_EQ(CallBuiltin(BI_p3d_uninit, {}), 1u);
  EXPECT_EQ(Render(), 0u);
  EXPECT_EQ(Init(kOther), 0u) << "no plane";
}

// ---- The converter's models in every material type

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A 16 x 16 checker of warm and cool squares, 24 bits.
uint32_t CheckerTexture() {
  const Plane &texture = *(PlacePlane(kTexture, CreatePlane(16, 16, 24)), FindPlane(kTexture));
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) Put(texture, x, y, (x / 4 + y / 4) % 2 ? Bgra(40, 160, 240) : Bgra(220, 120, 30));
  return FindPlane(kTexture)->info;
}

class Render3dGoldenTest : public Render3dTest, public testing::WithParamInterface<const char *> {};

// Eleven copies of the model in a 4 x 3 grid, the type growing left to right
// and down; the twelfth place shows type 6 with a 32-bit texture of alpha 160.
TEST_P(Render3dGoldenTest, DrawsEveryMaterialType) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ObjToModel(ReadText(std::string(TAMRIS_MODELS_DIR) + "/" + GetParam() + ".obj"), &bytes, &error))
      << error;
  const Plane &target = Make(kTarget, 192, 144, 32);
  ClearPlaneArea(target, {0, 0, 192, 144}, 0x203040);
  ASSERT_EQ(Init(kTarget, 160, 1, 100), 1u);
  const uint32_t checker = CheckerTexture();
  PlacePlane(kOther, CreatePlane(16, 16, 32));
  const Plane &glass = *FindPlane(kOther);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) Put(glass, x, y, Bgra(255, 255, 255, static_cast<uint8_t>(x < 8 ? 160 : 255)));
  const uint32_t colours[6] = {0xE04040, 0x40E040, 0x4040E0, 0xE0E040, 0x40E0E0, 0xE040E0};
  Begin(0.25f);
  Light(0.6f, 0.6f, 0.5f, 0, 0, 0.5f, 0.5f, 0);  // from the upper left
  Light(0.8f, 0.5f, 0.3f, 16, 1, 3, 2, 2);
  for (int place = 0; place < 12; ++place) {
    const uint32_t model = Load(bytes);
    ASSERT_NE(model, 0u);
    const auto type = static_cast<uint8_t>(place < 11 ? place : 6);
    const uint32_t texture = place < 11 ? checker : glass.info;
    for (uint32_t group = 0; group < 6; ++group) SetMaterial(model, group, type >= 6 ? 0 : colours[group], type, texture);
    const float x = -5.4f + 3.6f * (place % 4), y = 3.6f - 3.6f * (place / 4);
    Place(model, {x, y, 12}, {0.5f, 0.6f, 0.2f});
  }
  ASSERT_EQ(Render(), 1u);
  ExpectPlaneMatchesGolden(target, std::string("render3d_") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Models, Render3dGoldenTest, testing::Values("cube", "sphere"));

}  // namespace
