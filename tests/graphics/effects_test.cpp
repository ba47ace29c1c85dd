// The effect engine called as scripts call it: slots and planes, the mesh
// each distortion computes (worked out by hand from the formulas), the
// bilinear renderer byte by byte, and hostile meshes and planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "golden_image.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "guarded_plane.h"
#include "script_memory_test.h"

namespace {

constexpr int32_t kTexture = 730, kDestination = 731, kNoPlane = 732;
constexpr uint32_t kUnmapped = 0xFFFFFF00u;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }

void Put(const Plane &plane, int32_t x, int32_t y, uint32_t raw) {
  std::memcpy(plane.Row(y) + x * plane.BytesPerPixel(), &raw, static_cast<size_t>(plane.BytesPerPixel()));
}

uint32_t Get(const Plane &plane, int32_t x, int32_t y) {
  uint32_t raw = 0;
  std::memcpy(&raw, plane.Row(y) + x * plane.BytesPerPixel(), static_cast<size_t>(plane.BytesPerPixel()));
  return raw;
}

struct MeshPoint {
  float u, v;
};

class EffectTest : public ScriptMemoryTest {
 protected:
  void SetUp() override { BindEffectBuiltins(); }
  void TearDown() override {
    FreeAllEffects();
    for (int32_t slot : {kTexture, kDestination}) FreePlane(slot);
    Screen.multiThreading = true;
    ScriptMemoryTest::TearDown();
  }

  static Plane &Make(int32_t slot, int32_t width, int32_t height, int32_t bitCount) {
    PlacePlane(slot, CreatePlane(width, height, bitCount));
    return *FindPlane(slot);
  }
  // Extra row padding, so that reads past a row's pixels show too.
  Plane &Guarded(int32_t slot, int32_t width, int32_t height, int32_t bitCount, uint8_t filler) {
    const uint32_t block = Filled(GuardedBlockSize(width, height, bitCount, 8), kGuardFill);
    return PlaceGuardedPlane(slot, block, width, height, bitCount, filler, 8);
  }
  uint32_t Rect(PlaneRect rect) {
    const uint32_t address = Keep(ArenaAlloc(sizeof rect, false));
    ArenaStore(address, rect);
    return address;
  }

  // ef_init of slot 0 from kTexture onto kDestination.
  static uint32_t Init(uint32_t destinationRect = 0, uint32_t textureRect = 0) {
    return CallBuiltin(BI_ef_init, {0, kDestination, destinationRect, kTexture, textureRect});
  }
  // A built-in on slot 0 with float parameters.
  static uint32_t Call(BuiltinNumber number, std::initializer_list<float> parameters = {}) {
    std::vector<uint32_t> words{0};
    for (float p : parameters) words.push_back(Word(p));
    return CallBuiltin(number, words);
  }

  // The mesh as a script sees it, through ef_info.
  struct Info {
    uint32_t columns, rows, mesh;
  };
  Info MeshInfo() {
    const uint32_t out = Filled(12);
    EXPECT_EQ(CallBuiltin(BI_ef_info, {0, out}), 1u);
    Info info{};
    ArenaLoad(out, &info);
    return info;
  }
  MeshPoint Point(int32_t i, int32_t j) {
    const Info info = MeshInfo();
    MeshPoint p{};
    ArenaLoad(info.mesh + 8 * (i * (info.columns + 1) + j), &p);
    return p;
  }
  void SetAllPoints(const std::vector<MeshPoint> &cycle) {
    const Info info = MeshInfo();
    const uint32_t count = (info.columns + 1) * (info.rows + 1);
    for (uint32_t k = 0; k < count; ++k) ArenaStore(info.mesh + 8 * k, cycle[k % cycle.size()]);
  }
  std::vector<uint8_t> MeshBytes() {
    const Info info = MeshInfo();
    const uint32_t size = 8 * (info.columns + 1) * (info.rows + 1);
    const uint8_t *p = ArenaSpan(info.mesh, size);
    return {p, p + size};
  }
};

TEST_F(EffectTest, InitRefusesWhatItCannotCover) {
  struct Case {
    const char *what;
    int32_t textureBits;
    PlaneRect destination, texture;
  };
  const PlaneRect whole{0, 0, 64, 48};
  const Case cases[] = {
      {"different bit counts", 24, whole, whole},
      {"destination rectangle off the plane", 32, {1000, 1000, 2000, 2000}, whole},
      {"inverted texture rectangle", 32, whole, {30, 30, 10, 10}},
      {"7 pixels wide", 32, {0, 0, 7, 48}, whole},
      {"7 pixels high", 32, {0, 41, 64, 48}, whole},
  };
  Make(kDestination, 64, 48, 32);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make(kTexture, 64, 48, c.textureBits);
    EXPECT_EQ(Init(Rect(c.destination), Rect(c.texture)), 0u);
    EXPECT_EQ(CallBuiltin(BI_ef_clear, {0}), 0u) << "no effect is left in the slot";
  }
  Make(kTexture, 64, 48, 32);
  EXPECT_EQ(Init(kUnmapped, 0), 0u);
  EXPECT_EQ(CallBuiltin(BI_ef_init, {8, kDestination, 0, kTexture, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_ef_init, {0, kDestination, 0, kNoPlane, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_ef_init, {0, kNoPlane, 0, kTexture, 0}), 0u);
}

TEST_F(EffectTest, EveryBuiltinChecksItsSlot) {
  const BuiltinNumber all[] = {BI_ef_init,  BI_ef_free,  BI_ef_copy,   BI_ef_info, BI_ef_rotate,
                               BI_ef_tunnel, BI_ef_land, BI_ef_ball,   BI_ef_whirl, BI_ef_raster,
                               BI_ef_blob,  BI_ef_water, BI_ef_clear, BI_ef_lens};
  const uint32_t out = Filled(12);
  for (BuiltinNumber number : all) {
    SCOPED_TRACE(number);
    for (uint32_t slot : {8u, 0xFFFFFFFFu}) {
      EXPECT_EQ(CallBuiltin(number, {slot, out, 0, 0, 0}), 0u);
    }
    if (number != BI_ef_init) {
      EXPECT_EQ(CallBuiltin(number, {3, out, 0, 0, 0}), number == BI_ef_free ? 1u : 0u);
    }
  }
  Make(kDestination, 16, 16, 8);
  Make(kTexture, 16, 16, 8);
  ASSERT_NE(Init(), 0u);
  EXPECT_EQ(CallBuiltin(BI_ef_info, {0, 0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_ef_info, {0, kUnmapped}), 0u);
  EXPECT_EQ(Call(BI_ef_water, {1}), 0u) << "no drop made a height field yet";
  EXPECT_EQ(CallBuiltin(BI_ef_free, {0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_ef_clear, {0}), 0u);
}

// A 100 x 35 rectangle holds 12 x 4 whole cells; after ef_clear each
// destination pixel takes texel (2x, 2y) of a texture rectangle twice the
// size, exactly (every coordinate is whole), and nothing outside the cells
// is touched.
TEST_F(EffectTest, ClearedMeshCopiesTheTextureScaled) {
  const PlaneRect area{10, 5, 110, 40}, source{3, 5, 3 + 192, 5 + 64};
  for (int32_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane &texture = Guarded(kTexture, 200, 70, bits, 0);
    Plane &destination = Guarded(kDestination, 120, 45, bits, 0x5A);
    std::mt19937 random(bits);
    for (int32_t y = 0; y < texture.height; ++y)
      for (int32_t x = 0; x < texture.width; ++x) Put(texture, x, y, random());
    const uint32_t address = Init(Rect(area), Rect(source));
    ASSERT_NE(address, 0u);
    const Info info = MeshInfo();
    EXPECT_EQ(info.columns, 12u);
    EXPECT_EQ(info.rows, 4u);
    EXPECT_EQ(info.mesh, address);
    ASSERT_EQ(Call(BI_ef_clear), 1u);
    ASSERT_EQ(Call(BI_ef_copy), 1u);
    const uint32_t untouched = Get(destination, 0, 0);
    for (int32_t y = 0; y < destination.height; ++y)
      for (int32_t x = 0; x < destination.width; ++x) {
        const bool inCells = x >= 10 && x < 10 + 96 && y >= 5 && y < 5 + 32;
        const uint32_t expected = inCells ? Get(texture, 3 + 2 * (x - 10), 5 + 2 * (y - 5)) : untouched;
        ASSERT_EQ(Get(destination, x, y), expected) << x << "," << y;
      }
    ExpectGuardIntact(texture);
    ExpectGuardIntact(destination);
  }
}

// The destination rectangle is cut to the plane's clip before the cells are
// counted.
TEST_F(EffectTest, DestinationIsClipped) {
  Make(kDestination, 120, 40, 24).clip = {20, 0, 120, 40};
  Make(kTexture, 16, 16, 24);
  ASSERT_NE(Init(Rect({10, 5, 110, 40})), 0u);
  const Info info = MeshInfo();
  EXPECT_EQ(info.columns, 11u);
  EXPECT_EQ(info.rows, 4u);
}

// Every byte of a pixel, alpha included, mixed separately at (0.5, 0.25):
// fx = 32768, fy = 16384, fx * fy >> 16 = 8192. Texels (x, y) as bytes:
// (0,0) = 0 10 0 255, (1,0) = 100 20 255 0, (0,1) = 200 30 0 0,
// (1,1) = 40 40 255 255. Byte 0: 0 + (8192 * -260 + 100 * 32768 +
// 200 * 16384) >> 16 = 67; byte 1: 20; byte 2: 127; byte 3: 255 - 128.
TEST_F(EffectTest, EveryByteIsInterpolated) {
  struct Case {
    int32_t bits;
    uint32_t expected;
  };
  const Case cases[] = {{8, 0x43}, {16, 0x1443}, {24, 0x7F1443}, {32, 0x7F7F1443}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    Plane &texture = Guarded(kTexture, 2, 2, c.bits, 0);
    Plane &destination = Guarded(kDestination, 8, 8, c.bits, 0);
    Put(texture, 0, 0, 0xFF000A00);
    Put(texture, 1, 0, 0x00FF1464);
    Put(texture, 0, 1, 0x00001EC8);
    Put(texture, 1, 1, 0xFFFF2828);
    ASSERT_NE(Init(), 0u);
    SetAllPoints({{0.5f, 0.25f}});
    ASSERT_EQ(Call(BI_ef_copy), 1u);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Get(destination, x, y), c.expected) << x << "," << y;
    ExpectGuardIntact(texture);
    ExpectGuardIntact(destination);
  }
}

// One texel byte per texel: (0,0) = 0, (1,0) = 100, (0,1) = 200, (1,1) = 60.
// Coordinates wrap around the 2 x 2 texture; a negative one takes its texel
// from truncation and its fraction from the floor.
TEST_F(EffectTest, CoordinatesWrapAroundTheTexture) {
  struct Case {
    float u, v;
    uint32_t expected;
  };
  const Case cases[] = {
      {0.5f, 0.25f, 70},    // (-240 * 8192 + 100 * 32768 + 200 * 16384) >> 16 = 70
      {-0.5f, 0.25f, 70},   // texel trunc(-0.5) = 0, fraction -0.5 - floor = 0.5
      {0.5f, 0.0f, 50},     // 100 * 32768 >> 16
      {1.25f, 0.5f, 85},    // texel 1, right neighbour column 0: 100 - 15
      {0.75f, 1.5f, 85},    // texel row 1, lower neighbour row 0: 200 - 115
      {-1.25f, 0.0f, 25},   // -1 rem 2 = -1 -> texel 1; fraction 0.75: 100 - 75
      {4.0f, -2.0f, 0},     // whole multiples of the size land on texel 0
  };
  Plane &texture = Guarded(kTexture, 2, 2, 8, 0);
  Plane &destination = Guarded(kDestination, 8, 8, 8, 0);
  Put(texture, 1, 0, 100);
  Put(texture, 0, 1, 200);
  Put(texture, 1, 1, 60);
  ASSERT_NE(Init(), 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
    SetAllPoints({{c.u, c.v}});
    ASSERT_EQ(Call(BI_ef_copy), 1u);
    EXPECT_EQ(Get(destination, 0, 0), c.expected);
    EXPECT_EQ(Get(destination, 7, 7), c.expected);
  }
  ExpectGuardIntact(texture);
  ExpectGuardIntact(destination);
}

// One cell with corners u = 0, 8 (top) and 0, 16 (bottom), v = 0 and 8: the
// row step grows by 1/8 each row, so u(ox, oy) = ox * (1 + oy / 8) and
// v = oy. Texel x holds 16x.
TEST_F(EffectTest, CornersInterpolateAcrossTheCell) {
  struct Case {
    int32_t ox, oy;
    uint32_t expected;
  };
  const Case cases[] = {
      {5, 0, 80},   // u = 5
      {2, 4, 48},   // u = 3
      {3, 4, 72},   // u = 4.5: 64 + 16 * 32768 >> 16
      {7, 7, 210},  // u = 13.125: 208 + 16 * 8192 >> 16
  };
  Plane &texture = Make(kTexture, 16, 8, 8);
  Plane &destination = Make(kDestination, 8, 8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) Put(texture, x, y, static_cast<uint32_t>(16 * x));
  ASSERT_NE(Init(), 0u);
  const Info info = MeshInfo();
  const MeshPoint corners[] = {{0, 0}, {8, 0}, {0, 8}, {16, 8}};
  for (uint32_t k = 0; k < 4; ++k) ArenaStore(info.mesh + 8 * k, corners[k]);
  ASSERT_EQ(Call(BI_ef_copy), 1u);
  for (const Case &c : cases) EXPECT_EQ(Get(destination, c.ox, c.oy), c.expected) << c.ox << "," << c.oy;
}

// Mesh points each distortion computes on a 32 x 16 destination (4 x 2
// cells, centre offsets px = 8j - 16, py = 8i - 8).
TEST_F(EffectTest, DistortionsWorkedOut) {
  struct Case {
    const char *what;
    BuiltinNumber number;
    std::vector<float> parameters;
    int32_t textureWidth, textureHeight, i, j;
    float u, v;
  };
  const Case cases[] = {
      {"clear: 16j, 16i", BI_ef_clear, {}, 64, 32, 1, 3, 48, 16},
      {"clear divides in integers: 3 * 10 / 4, 7 / 2", BI_ef_clear, {}, 10, 7, 1, 3, 7, 3},
      {"rotate a quarter turn, corner", BI_ef_rotate, {32, 16, 1, kPi / 2}, 64, 32, 0, 0, 48, -16},
      {"rotate a quarter turn, far corner", BI_ef_rotate, {32, 16, 1, kPi / 2}, 64, 32, 2, 4, 16, 48},
      {"rotate scales around the centre", BI_ef_rotate, {32, 16, 2, 0}, 64, 32, 1, 1, 0, 16},
      {"tunnel: atan2(-8, -16) / 2pi + 1", BI_ef_tunnel, {100, 0, 10}, 64, 32, 0, 0, 36.722676f, 0.3125f},
      {"tunnel below the centre: a = 0.25", BI_ef_tunnel, {100, 0, 10}, 64, 32, 2, 2, 16, 1.5625f},
      {"tunnel at the centre: a = 0.75, v = 0", BI_ef_tunnel, {100, 0, 10}, 64, 32, 1, 2, 48, 0},
      {"land: e = |py| = 8", BI_ef_land, {10, 0, 0, 20}, 64, 32, 0, 0, -8, 10},
      {"land: e = 0 taken as 1", BI_ef_land, {10, 0, 0, 20}, 64, 32, 1, 3, 32, 80},
      {"land turned: e = 16, x = py", BI_ef_land, {10, 0, kPi / 2, 20}, 64, 32, 0, 0, -2, 5},
      {"ball: n = sqrt(345)", BI_ef_ball, {10, 0, 0, 5}, 64, 32, 0, 0, -8.6141104f, 2.6919095f},
      {"ball centre", BI_ef_ball, {10, 0, 0, 5}, 64, 32, 1, 2, 0, 10},
      {"ball with n = 0 takes the centre", BI_ef_ball, {10, 0, 0, 0}, 64, 32, 1, 2, 0, 0},
      {"whirl 0 is the identity: corner", BI_ef_whirl, {0}, 64, 32, 0, 0, 0, 0},
      {"whirl 0 is the identity: above the centre", BI_ef_whirl, {0}, 64, 32, 0, 2, 32, 0},
      {"whirl 0 is the identity: centre", BI_ef_whirl, {0}, 64, 32, 1, 2, 32, 16},
      {"whirl 0 is the identity: below the centre", BI_ef_whirl, {0}, 64, 32, 2, 2, 32, 32},
      {"whirl pi: l = pi / 3 at r = 2", BI_ef_whirl, {kPi}, 64, 32, 1, 4, 48, 43.712813f},
      {"raster row 0: 4 sin(pi / 2)", BI_ef_raster, {8, 32, 4}, 64, 32, 0, 1, 20, 0},
      {"raster row 1: 4 sin(pi)", BI_ef_raster, {8, 32, 4}, 64, 32, 1, 1, 16, 16},
      {"raster row 2: 4 sin(3pi / 2)", BI_ef_raster, {8, 32, 4}, 64, 32, 2, 3, 44, 32},
      {"raster wavelength 0: identity, divided in floats", BI_ef_raster, {8, 0, 4}, 10, 7, 1, 3, 7.5f, 3.5f},
  };
  Make(kDestination, 32, 16, 32);
  Make(kTexture, 64, 32, 32);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Init(0, Rect({0, 0, c.textureWidth, c.textureHeight})), 0u);
    std::vector<uint32_t> words{0};
    for (float p : c.parameters) words.push_back(Word(p));
    ASSERT_EQ(CallBuiltin(c.number, words), 1u);
    const MeshPoint p = Point(c.i, c.j);
    EXPECT_NEAR(p.u, c.u, 1e-4);
    EXPECT_NEAR(p.v, c.v, 1e-4);
  }
}

// Lens of radius 16 at (16, 8) with strength 0.5 on the identity mesh
// (16j, 16i): k = (16 - d) * 0.5 / 16, so points 8 pixels from the centre
// move by 0.25 * 8 = 2; beyond the radius nothing moves.
TEST_F(EffectTest, LensBendsAroundItsCentre) {
  struct Case {
    float x, y, radius, strength;
    int32_t i, j;
    float u, v;
  };
  const Case cases[] = {
      {16, 8, 16, 0.5f, 1, 3, 50, 16},    // dx = 8
      {16, 8, 16, 0.5f, 0, 2, 32, -2},    // dy = -8
      {16, 8, 16, 0.5f, 1, 2, 32, 16},    // the centre: dx = dy = 0
      {16, 8, 16, 0.5f, 0, 0, 0, 0},      // d = 17.9 > 16
      {16, 8, 16, -0.5f, 1, 3, 46, 16},   // negative strength pulls in
      {36, 20, 12, 0.5f, 2, 4, 62.942809f, 30.942809f},  // range 3..6 x 1..4 cut to the mesh
      {16, 8, 0, 0.5f, 1, 2, 32, 16},     // radius 0 bends nothing
  };
  Make(kDestination, 32, 16, 32);
  Make(kTexture, 64, 32, 32);
  ASSERT_NE(Init(), 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.radius << " point " << c.i << "," << c.j);
    ASSERT_EQ(Call(BI_ef_clear), 1u);
    EXPECT_EQ(Call(BI_ef_lens, {c.x, c.y, c.radius, c.strength}), 1u);
    const MeshPoint p = Point(c.i, c.j);
    EXPECT_NEAR(p.u, c.u, 1e-4);
    EXPECT_NEAR(p.v, c.v, 1e-4);
  }
}

TEST_F(EffectTest, LensOutsideTheMeshChangesNothing) {
  struct Case {
    float x, y, radius;
  };
  const Case cases[] = {
      {-100, 8, 10},   // last column -11
      {100, 8, 10},    // first column 11 >= 4
      {16, -100, 10},  // last row negative
      {16, 100, 10},   // first row 11 >= 2
      {kNaN, 8, 10},   // nowhere
      {1e30f, 8, 10},  // first column saturates
  };
  Make(kDestination, 32, 16, 32);
  Make(kTexture, 64, 32, 32);
  ASSERT_NE(Init(), 0u);
  ASSERT_EQ(Call(BI_ef_clear), 1u);
  const std::vector<uint8_t> before = MeshBytes();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(Call(BI_ef_lens, {c.x, c.y, c.radius, 0.5f}), 0u);
    EXPECT_EQ(MeshBytes(), before);
  }
}

// A drop of radius 8, height 4 at (16, 8) raises height cell (2, 3) by 4;
// the mesh then reads u = 16j + G(i+1, j) - G(i+1, j+1) and
// v = 16i + G(i+1, j) - G(i+2, j). A step with damping 2 and a flat back
// grid halves and negates the cell (n = -G, G = n - n/2); the next step
// reads it from the back grid: its 8 neighbours get n = -2 / 4 and so
// -0.25, and it becomes 0.
TEST_F(EffectTest, WaterRipplesFromDrops) {
  struct Step {
    float damping;
    MeshPoint p12, p13, p03, p00;  // points (1,2), (1,3), (0,3), (0,0)
  };
  const Step steps[] = {
      {0, {28, 16}, {52, 20}, {48, -4}, {0, 0}},  // no step: the heights as dropped
      {0, {28, 16}, {52, 20}, {48, -4}, {0, 0}},
      {2, {34, 16}, {46, 14}, {48, 2}, {0, 0}},
      {2, {31.75f, 16}, {48.25f, 16.25f}, {48, -0.25f}, {0, 0}},
  };
  Make(kDestination, 32, 16, 32);
  Make(kTexture, 64, 32, 32);
  ASSERT_NE(Init(), 0u);
  ASSERT_EQ(Call(BI_ef_blob, {16, 8, 8, 4}), 1u);
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "damping " << s.damping);
    ASSERT_EQ(Call(BI_ef_water, {s.damping}), 1u);
    const MeshPoint expected[] = {s.p12, s.p13, s.p03, s.p00};
    const MeshPoint got[] = {Point(1, 2), Point(1, 3), Point(0, 3), Point(0, 0)};
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(got[k].u, expected[k].u) << k;
      EXPECT_FLOAT_EQ(got[k].v, expected[k].v) << k;
    }
  }
}

// A drop over the far corner reaches height cell (3, 5), the last one a drop
// may touch: (32, 16) radius 20 gives cell (3, 5) 1 and cell (3, 4)
// (20 - 8) / 20. New effects start flat.
TEST_F(EffectTest, DropsAtTheEdgeStayInTheField) {
  Make(kDestination, 32, 16, 32);
  Make(kTexture, 64, 32, 32);
  ASSERT_NE(Init(), 0u);
  ASSERT_EQ(Call(BI_ef_blob, {32, 16, 20, 1}), 1u);
  ASSERT_EQ(Call(BI_ef_water, {0}), 1u);
  EXPECT_FLOAT_EQ(Point(2, 4).u, 64 + 0.6f - 1);
  EXPECT_FLOAT_EQ(Point(2, 4).v, 32 + 0.6f);
  ASSERT_EQ(Call(BI_ef_blob, {1e30f, -1e30f, kInfinity, kNaN}), 1u);
  for (int step = 0; step < 20; ++step) ASSERT_EQ(Call(BI_ef_water, {-3}), 1u);
  ASSERT_NE(Init(), 0u);
  EXPECT_EQ(Call(BI_ef_water, {0}), 0u);
  ASSERT_EQ(Call(BI_ef_blob, {-50, -50, 1, 1}), 1u);
  ASSERT_EQ(Call(BI_ef_water, {0}), 1u);
  EXPECT_FLOAT_EQ(Point(2, 4).u, 64);
}

// Whatever a script leaves in the mesh, drawing reads only the texture
// rectangle and writes only the cells. A point that is not finite counts as
// 0, and huge values are whole multiples of the texture size: all sample
// texel (0, 0).
TEST_F(EffectTest, HostileMeshStaysInsideThePlanes) {
  const float hostile[] = {kNaN, kInfinity, -kInfinity, 1e30f, -1e30f, FLT_MAX, -FLT_MAX,
                           std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), -0.0f};
  for (int32_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane &texture = Guarded(kTexture, 6, 5, bits, 0);
    Plane &destination = Guarded(kDestination, 20, 17, bits, 0);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) Put(texture, x, y, static_cast<uint32_t>(0x01020304 * (1 + x + 6 * y)));
    ASSERT_NE(Init(0, Rect({1, 1, 5, 5})), 0u);
    const uint32_t texel = Get(texture, 1, 1);
    for (float value : hostile) {
      SCOPED_TRACE(value);
      SetAllPoints({{value, value}});
      ASSERT_EQ(Call(BI_ef_copy), 1u);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(Get(destination, x, y), texel) << x << "," << y;
    }
    std::vector<MeshPoint> mixed;
    for (float u : hostile)
      for (float v : hostile) mixed.push_back({u, v});
    for (size_t shift = 0; shift < 7; ++shift) {
      std::rotate(mixed.begin(), mixed.begin() + 1, mixed.end());
      SetAllPoints(mixed);
      ASSERT_EQ(Call(BI_ef_copy), 1u);
    }
    ExpectGuardIntact(texture);
    ExpectGuardIntact(destination);
  }
}

// A script may free or replace either plane between calls: drawing then
// refuses, until a plane of the same size and depth stands in the slot.
TEST_F(EffectTest, ChangedPlanesAreNotDrawn) {
  Plane &destination = Guarded(kDestination, 16, 16, 32, 0x11);
  Make(kTexture, 8, 8, 32);
  ASSERT_NE(Init(), 0u);
  ASSERT_EQ(Call(BI_ef_clear), 1u);
  FreePlane(kTexture);
  EXPECT_EQ(Call(BI_ef_copy), 0u);
  Make(kTexture, 9, 8, 32);
  EXPECT_EQ(Call(BI_ef_copy), 0u);
  Make(kTexture, 8, 8, 24);
  EXPECT_EQ(Call(BI_ef_copy), 0u);
  EXPECT_EQ(Get(destination, 0, 0), 0x11111111u);
  ExpectGuardIntact(destination);
  Make(kTexture, 8, 8, 32);
  EXPECT_EQ(Call(BI_ef_copy), 1u);
  EXPECT_EQ(Get(destination, 0, 0), 0u);
  FreePlane(kDestination);
  EXPECT_EQ(Call(BI_ef_copy), 0u);
  Make(kDestination, 16, 17, 32);
  EXPECT_EQ(Call(BI_ef_copy), 0u);
}

// 1- and 4-bit planes make effects whose drawing changes no byte.
TEST_F(EffectTest, PackedPlanesAreNotDrawn) {
  for (int32_t bits : {1, 4}) {
    SCOPED_TRACE(bits);
    Guarded(kTexture, 16, 16, bits, 0xFF);
    const Plane &destination = Guarded(kDestination, 16, 16, bits, 0x00);
    const uint8_t *block = ArenaBase + destination.bits - kGuardBytes;
    const std::vector<uint8_t> before(block, block + GuardedBlockSize(16, 16, bits, 8));
    ASSERT_NE(Init(), 0u);
    ASSERT_EQ(Call(BI_ef_clear), 1u);
    EXPECT_EQ(Call(BI_ef_copy), 1u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + before.size()), before);
  }
}

// Rows of cells split among workers draw what one thread draws; a plane
// warped onto itself with the identity mesh stays as it was.
TEST_F(EffectTest, RowsSplitAmongWorkers) {
  Plane &texture = Make(kTexture, 64, 64, 32);
  std::mt19937 random(7);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) Put(texture, x, y, random());
  Plane &destination = Make(kDestination, 256, 136, 32);
  ASSERT_NE(Init(), 0u);
  std::vector<uint32_t> drawn[2];
  for (int threads : {0, 1}) {
    Screen.multiThreading = threads != 0;
    ASSERT_EQ(Call(BI_ef_tunnel, {300, 0.4f, 60}), 1u);
    ASSERT_EQ(Call(BI_ef_copy), 1u);
    for (int32_t y = 0; y < destination.height; ++y)
      for (int32_t x = 0; x < destination.width; ++x) drawn[threads].push_back(Get(destination, x, y));
  }
  EXPECT_EQ(drawn[0], drawn[1]);

  ASSERT_NE(CallBuiltin(BI_ef_init, {0, kDestination, 0, kDestination, 0}), 0u);
  ASSERT_EQ(Call(BI_ef_clear), 1u);
  ASSERT_EQ(Call(BI_ef_copy), 1u);
  std::vector<uint32_t> after;
  for (int32_t y = 0; y < destination.height; ++y)
    for (int32_t x = 0; x < destination.width; ++x) after.push_back(Get(destination, x, y));
  EXPECT_EQ(after, drawn[1]);
}

// ef_copy restated plainly: the corners stepped in doubles across each cell,
// texel trunc(t) rem size through fmod, the fraction from the floor, every
// byte mixed on its own. Drawing takes shortcuts for 32-bit pixels and for
// coordinates of moderate size; whatever path a cell takes, it must draw
// exactly this.
struct ReferenceEffect {
  const Plane &texture;
  PlaneRect source;
  int32_t left, top, columns, rows;

  static void Axis(double t, int32_t size, int32_t *at, int32_t *next, int32_t *fraction) {
    *at = static_cast<int32_t>((size + static_cast<int64_t>(std::fmod(t, size))) % size);
    *next = (*at + 1) % size;
    *fraction = static_cast<int32_t>(static_cast<uint32_t>((t - std::floor(t)) * 65536) & 0xFFFF);
  }

  uint32_t Sample(double u, double v) const {
    const int32_t width = source.right - source.left, height = source.bottom - source.top;
    int32_t x, x1, fx, y, y1, fy;
    Axis(u, width, &x, &x1, &fx);
    Axis(v, height, &y, &y1, &fy);
    const uint32_t t00 = Get(texture, source.left + x, source.top + y);
    const uint32_t t10 = Get(texture, source.left + x1, source.top + y);
    const uint32_t t01 = Get(texture, source.left + x, source.top + y1);
    const uint32_t t11 = Get(texture, source.left + x1, source.top + y1);
    const auto fxy = static_cast<int32_t>(static_cast<uint32_t>(fx) * static_cast<uint32_t>(fy) >> 16);
    uint32_t out = 0;
    for (int32_t b = 0; b < texture.BytesPerPixel(); ++b) {
      const int32_t b00 = t00 >> 8 * b & 0xFF, b10 = t10 >> 8 * b & 0xFF;
      const int32_t b01 = t01 >> 8 * b & 0xFF, b11 = t11 >> 8 * b & 0xFF;
      const int32_t value = b00 + ((fxy * (b11 + b00 - b10 - b01) + (b10 - b00) * fx + (b01 - b00) * fy) >> 16);
      out |= static_cast<uint32_t>(value & 0xFF) << 8 * b;
    }
    return out;
  }

  // Draws into pixels, a copy of the destination plane, x + width * y.
  void Draw(const std::vector<MeshPoint> &mesh, int32_t width, std::vector<uint32_t> *pixels) const {
    auto corner = [&](int32_t i, int32_t j) {
      const MeshPoint p = mesh[i * (columns + 1) + j];
      return std::pair<double, double>{std::isfinite(p.u) ? p.u : 0.0, std::isfinite(p.v) ? p.v : 0.0};
    };
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < columns; ++j) {
        const auto [u00, v00] = corner(i, j);
        const auto [u01, v01] = corner(i, j + 1);
        const auto [u10, v10] = corner(i + 1, j);
        const auto [u11, v11] = corner(i + 1, j + 1);
        double startU = u00, startV = v00, stepU = (u01 - u00) / 8, stepV = (v01 - v00) / 8;
        const double downU = (u10 - u00) / 8, downV = (v10 - v00) / 8;
        const double turnU = ((u11 - u10) / 8 - stepU) / 8, turnV = ((v11 - v10) / 8 - stepV) / 8;
        for (int32_t oy = 0; oy < 8; ++oy) {
          double u = startU, v = startV;
          for (int32_t ox = 0; ox < 8; ++ox) {
            (*pixels)[(left + 8 * j + ox) + static_cast<size_t>(width) * (top + 8 * i + oy)] = Sample(u, v);
            u += stepU;
            v += stepV;
          }
          startU += downU;
          startV += downV;
          stepU += turnU;
          stepV += turnV;
        }
      }
  }
};

// Random meshes of every kind of coordinate on textures of many sizes: near
// the identity (the usual warp), anywhere within a few texture sizes either
// side, near 2^30 and 2^31 where the shortcuts end, far beyond, and with
// points that are not finite. Both with the rows split among workers and on
// one thread.
TEST_F(EffectTest, DrawsWhatTheFormulaGivesOnRandomMeshes) {
  struct Case {
    int32_t bits, textureWidth, textureHeight;
    PlaneRect source;  // inside the texture plane
    int32_t destinationWidth, destinationHeight;
    PlaneRect area;
    float jitter, spread, far;  // far: scale of the occasional distant point
  };
  const Case cases[] = {
      {32, 200, 130, {0, 0, 200, 130}, 264, 144, {4, 8, 264, 144}, 3, 0, 0},
      {32, 61, 47, {5, 3, 58, 40}, 100, 90, {3, 2, 99, 90}, 20, 0, 0},
      {32, 61, 47, {5, 3, 58, 40}, 100, 90, {0, 0, 100, 90}, 0, 200, 0},
      {32, 17, 9, {0, 0, 17, 9}, 64, 64, {0, 0, 64, 64}, 0, 40, 1.0737418e9f},
      {32, 17, 9, {2, 1, 15, 9}, 64, 64, {0, 0, 64, 64}, 0, 40, 2.1474836e9f},
      {32, 33, 20, {0, 0, 33, 20}, 64, 64, {0, 0, 64, 64}, 0, 40, 1e15f},
      {32, 1, 1, {0, 0, 1, 1}, 24, 16, {0, 0, 24, 16}, 0, 5, 0},
      {32, 3, 130, {0, 0, 1, 130}, 40, 40, {0, 0, 40, 40}, 2, 0, 0},
      {32, 128, 2, {0, 1, 128, 2}, 40, 40, {0, 0, 40, 40}, 0, 300, 0},
      {24, 61, 47, {5, 3, 58, 40}, 100, 90, {3, 2, 99, 90}, 20, 0, 0},
      {24, 17, 9, {0, 0, 17, 9}, 64, 64, {0, 0, 64, 64}, 0, 40, 2.1474836e9f},
      {16, 40, 30, {0, 0, 40, 30}, 64, 48, {0, 0, 64, 48}, 0, 90, 1e9f},
      {8, 40, 30, {1, 1, 39, 29}, 64, 48, {0, 0, 64, 48}, 5, 0, 3e9f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, texture " << c.textureWidth << "x" << c.textureHeight
                                    << " jitter " << c.jitter << " spread " << c.spread << " far " << c.far);
    Plane &texture = Guarded(kTexture, c.textureWidth, c.textureHeight, c.bits, 0);
    Plane &destination = Guarded(kDestination, c.destinationWidth, c.destinationHeight, c.bits, 0x3C);
    std::mt19937 random(c.textureWidth * 1000 + c.bits);
    for (int32_t y = 0; y < texture.height; ++y)
      for (int32_t x = 0; x < texture.width; ++x) Put(texture, x, y, random());
    ASSERT_NE(Init(Rect(c.area), Rect(c.source)), 0u);
    const Info info = MeshInfo();
    const ReferenceEffect reference{texture, c.source, c.area.left, c.area.top, static_cast<int32_t>(info.columns),
                                    static_cast<int32_t>(info.rows)};
    const int32_t width = c.source.right - c.source.left, height = c.source.bottom - c.source.top;
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int threads : {1, 0}) {
      Screen.multiThreading = threads != 0;
      for (int round = 0; round < 3; ++round) {
        std::vector<MeshPoint> mesh;
        for (uint32_t i = 0; i <= info.rows; ++i)
          for (uint32_t j = 0; j <= info.columns; ++j) {
            MeshPoint p{float(j) * width / info.columns + c.jitter * unit(random) + c.spread * unit(random),
                        float(i) * height / info.rows + c.jitter * unit(random) + c.spread * unit(random)};
            const uint32_t pick = random() % 16;
            if (c.far != 0 && pick < 4) (pick % 2 ? p.u : p.v) = c.far * (1 + unit(random) / 64);
            if (c.far != 0 && pick == 4) p = {kNaN, -kInfinity};
            mesh.push_back(p);
          }
        SetAllPoints(mesh);
        std::vector<uint32_t> expected;
        for (int32_t y = 0; y < destination.height; ++y)
          for (int32_t x = 0; x < destination.width; ++x) expected.push_back(Get(destination, x, y));
        reference.Draw(mesh, destination.width, &expected);
        ASSERT_EQ(Call(BI_ef_copy), 1u);
        for (int32_t y = 0; y < destination.height; ++y)
          for (int32_t x = 0; x < destination.width; ++x)
            ASSERT_EQ(Get(destination, x, y), expected[x + static_cast<size_t>(destination.width) * y])
                << x << "," << y << " threads " << threads << " round " << round;
      }
    }
    ExpectGuardIntact(texture);
    ExpectGuardIntact(destination);
  }
}

// Each distortion drawn from a 32 x 32 checkerboard whose squares shade from
// black to red across and to green down, blue on every other square.
TEST_F(EffectTest, DistortionsMatchGoldens) {
  struct Golden {
    const char *name;
    BuiltinNumber number;
    std::vector<float> parameters;
  };
  const Golden goldens[] = {
      {"effect_rotate", BI_ef_rotate, {16, 16, 1.5f, 0.5f}},
      {"effect_tunnel", BI_ef_tunnel, {300, 0, 80}},
      {"effect_land", BI_ef_land, {40, 0.3f, 0, 30}},
      {"effect_ball", BI_ef_ball, {24, 0.4f, 0.3f, 20}},
      {"effect_whirl", BI_ef_whirl, {4}},
      {"effect_raster", BI_ef_raster, {0, 24, 4}},
      {"effect_lens", BI_ef_lens, {32, 24, 20, 0.8f}},
  };
  Plane &texture = Make(kTexture, 32, 32, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      Put(texture, x, y, 0xFF000000u | (x * 8u) << 16 | (y * 8u) << 8 | ((x / 8 + y / 8) % 2 ? 0xFFu : 0u));
  Plane &destination = Make(kDestination, 64, 48, 32);
  ASSERT_NE(Init(), 0u);
  for (const Golden &g : goldens) {
    SCOPED_TRACE(g.name);
    ASSERT_EQ(Call(BI_ef_clear), 1u);
    std::vector<uint32_t> words{0};
    for (float p : g.parameters) words.push_back(Word(p));
    ASSERT_EQ(CallBuiltin(g.number, words), 1u);
    ASSERT_EQ(Call(BI_ef_copy), 1u);
    ExpectPlaneMatchesGolden(destination, g.name);
  }
}

}  // namespace
