// What the 3D renderer's files share: models, the frame's lists and the
// pieces of arithmetic both submission and drawing use.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

struct Plane;

struct Vec3 {
  float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A zero vector stays zero instead of becoming NaN.
inline Vec3 Normalise(Vec3 a) {
  const float length = std::sqrt(Dot(a, a));
  return length > 0 ? a * (1 / length) : Vec3{0, 0, 0};
}

// 3 x 3, row-major, applied to row vectors: v' = v . M.
struct Matrix3 {
  float m[3][3];
};

inline Vec3 operator*(Vec3 v, const Matrix3 &a) {
  return {v.x * a.m[0][0] + v.y * a.m[1][0] + v.z * a.m[2][0], v.x * a.m[0][1] + v.y * a.m[1][1] + v.z * a.m[2][1],
          v.x * a.m[0][2] + v.y * a.m[1][2] + v.z * a.m[2][2]};
}

// The flag bits a material type gives its faces.
enum FaceFlag : uint8_t {
  kFlagEnvironment = 0x01,
  kFlagVertexLight = 0x02,  // Gouraud: light per corner
  kFlagFaceLight = 0x08,
  kFlagTextured = 0x10,
  kFlagBackToFront = 0x20,
  kFlagTwoSided = 0x40,
};

// What each material type is: its flags, whether its Gouraud light comes
// from the face normal at each corner (else from the vertices' own normals),
// and whether it adds to the target.
struct MaterialType {
  uint8_t flags;
  bool faceNormal, added;
};

inline constexpr int kMaterialTypes = 11;
inline constexpr MaterialType kMaterials[kMaterialTypes] = {
    {0x08, false, false}, {0x02, false, false}, {0x02, true, false}, {0x68, false, true},
    {0x62, false, true},  {0x62, true, true},   {0x18, false, false}, {0x12, false, false},
    {0x12, true, false},  {0x13, false, false}, {0x13, true, false},
};

// A plane named by a material: its slot and the address of its header, so a
// plane freed or replaced since is noticed at drawing time.
struct TextureRef {
  int32_t slot = -1;
  uint32_t info = 0;
};

// The texture's plane, or null when it has gone.
const Plane *FindTexture(const TextureRef &texture);

struct ModelVertex {
  Vec3 position, normal;
  uint8_t flags;
};

struct ModelFace {
  uint8_t type, flags;
  uint16_t index[3];
  int32_t u[3], v[3];  // 16.16
  Vec3 normal;
  uint32_t colour;  // 0x00RRGGBB
  TextureRef texture;
  uint8_t group;
};

struct Model {
  bool used = false;
  float radius = 0;
  std::vector<ModelVertex> vertices;
  std::vector<ModelFace> faces;
};

// The model a handle names, or null.
Model *FindModel(uint32_t handle);
void FreeAllModels();
// p3d_tex, p3d_load, p3d_free, p3d_normal and p3d_material.
void BindModelBuiltins();

// Per-channel light bytes, blue, green, red.
using Light3 = std::array<uint8_t, 3>;

// One entry of the frame's vertex list.
struct FrameVertex {
  int32_t x, y;  // screen
  int32_t depth;  // trunc(z)
  float iz;  // (1 / z) x 65536
  Vec3 p;  // camera space
  Light3 light;
  int32_t envU, envV;
  bool valid;
};

// One entry of the frame's triangle list.
struct FrameTriangle {
  uint32_t vertex[3];
  int64_t key;  // wide: three depths near the 32-bit limit must not wrap
  uint8_t type;
  uint32_t colour;
  Light3 faceLight;
  Light3 cornerLight[3];
  TextureRef texture;
  int32_t u[3], v[3];
};

inline constexpr uint32_t kFrameVertices = 32768;
inline constexpr uint32_t kFrameTriangles = 65536;

// Where the triangles go: the target plane and the depth buffer of its size.
struct RenderTarget {
  const Plane *plane;
  int32_t *depth;  // width x height, rows top-down
};

// Sorts the triangles by ascending key and draws them.
void DrawTriangles(const RenderTarget &target, const std::vector<FrameVertex> &vertices,
                   const std::vector<FrameTriangle> &triangles);
