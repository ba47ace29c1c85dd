// The 3D renderer's frame: target and projection, camera, lights, and the
// submission of objects into the frame's vertex and triangle lists.
//
// Submission transforms each vertex once into camera space, lights it when a
// face needs it and projects it; a face becomes a triangle when all three of
// its vertices lie between the near and far distances, it faces the camera
// (unless two-sided) and it reaches into the target.
#include "graphics/render3d.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "graphics/plane.h"
#include "graphics/render3d_state.h"
#include "vm/builtins.h"

namespace {

constexpr int kMaxLights = 16;
// Screen coordinates are kept within this, far outside any plane, so the
// rasterizer's 16.16 edge arithmetic cannot overflow 64 bits.
constexpr double kScreenLimit = 1 << 30;

enum LightType : uint8_t { kDirectional = 0, kPoint = 1 };

struct LightSource {
  uint8_t type;
  float r, g, b;
  Vec3 vector;  // direction or position, camera space
  float range;
};

struct Frame {
  int32_t target = -1;  // plane slot; -1 before p3d_init
  int32_t width = 0, height = 0;
  float focal = 0, nearZ = 0, farZ = 0;
  std::unique_ptr<int32_t[]> depth;
  Vec3 camera{0, 0, 0};
  Matrix3 view{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Vec3 ambient{0, 0, 0};  // r, g, b
  LightSource lights[kMaxLights];
  int lightCount = 0;
  bool pointLights = false;
  std::vector<FrameVertex> vertices;
  std::vector<FrameTriangle> triangles;
};

Frame TheFrame;

// The rotation of angles (the triple a script passes): alpha = angles[1],
// beta = angles[0], gamma = angles[2].
Matrix3 Rotation(const float angles[3]) {
  const float sa = std::sin(angles[1]), ca = std::cos(angles[1]);
  const float sb = std::sin(angles[0]), cb = std::cos(angles[0]);
  const float sc = std::sin(angles[2]), cc = std::cos(angles[2]);
  return {{{sb * sa * sc + ca * cc, sc * cb, sb * sc * ca - sa * cc},
           {sb * sa * cc - sc * ca, cb * cc, sa * sc + sb * ca * cc},
           {sa * cb, -sb, ca * cb}}};
}

Matrix3 Multiply(const Matrix3 &a, const Matrix3 &b) {
  Matrix3 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return c;
}

Matrix3 Transpose(const Matrix3 &a) {
  Matrix3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = a.m[j][i];
  return t;
}

bool ReadVec3(uint32_t address, Vec3 *v) {
  float f[3];
  if (!ArenaLoad(address, &f)) return false;
  *v = {f[0], f[1], f[2]};
  return true;
}

bool ReadAngles(uint32_t address, float angles[3]) {
  float f[3];
  if (!ArenaLoad(address, &f)) return false;
  std::copy(f, f + 3, angles);
  return true;
}

// The target plane, while it still has the depth buffer's size.
const Plane *Target() {
  const Plane *plane = FindPlane(TheFrame.target);
  return TheFrame.depth != nullptr && plane != nullptr && plane->width == TheFrame.width &&
                 plane->height == TheFrame.height
             ? plane
             : nullptr;
}

uint8_t LightByte(float value) {
  if (value > 1) return 255;
  return value > 0 ? static_cast<uint8_t>(std::lround(value * 255)) : 0;
}

// The light reaching a surface of normal n at camera-space point p.
Light3 Lighting(Vec3 n, Vec3 p) {
  const Frame &f = TheFrame;
  float r = f.ambient.x, g = f.ambient.y, b = f.ambient.z;
  for (int i = 0; i < f.lightCount; ++i) {
    const LightSource &light = f.lights[i];
    float s;
    if (light.type == kDirectional) {
      s = Dot(n, light.vector);
    } else {
      const Vec3 d = p - light.vector;
      const float distance2 = Dot(d, d), range2 = light.range * light.range;
      if (!(distance2 < range2)) continue;
      s = Dot(n, Normalise(d)) * (range2 - distance2) / range2;
    }
    if (s < 0) r -= s * light.r, g -= s * light.g, b -= s * light.b;
  }
  return {LightByte(b), LightByte(g), LightByte(r)};
}

// Truncation saturating at the screen limit (NaN as the lowest).
int32_t ScreenCoordinate(double value) {
  if (!(value > -kScreenLimit)) return static_cast<int32_t>(-kScreenLimit);
  return static_cast<int32_t>(std::min(value, kScreenLimit));
}

int32_t TruncateDepth(float z) { return z >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(z); }

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A vertex transformed, projected and, as its flags ask, lit.
FrameVertex Project(const ModelVertex &vertex, const Matrix3 &combined, Vec3 centre) {
  const Frame &f = TheFrame;
  FrameVertex out{};
  const Vec3 p = vertex.position * combined + centre;
  // z > 0 as well: a near distance of 0 or less would divide by zero.
  out.valid = Finite(p) && p.z >= f.nearZ && p.z <= f.farZ && p.z > 0;
  if (!out.valid) return out;
  const float iz = 1 / p.z;
  // Kept where the per-pixel (1 / z) stays finite and positive.
  out.iz = std::clamp(iz * 65536, 1e-20f, 2e9f);
  out.x = ScreenCoordinate(double{p.x * f.focal * iz} + f.width / 2);
  out.y = ScreenCoordinate(f.height / 2 - double{p.y * f.focal * iz});
  out.depth = TruncateDepth(p.z);
  out.p = p;
  if (vertex.flags & (kFlagVertexLight | kFlagEnvironment)) {
    const Vec3 n = vertex.normal * combined;
    if (vertex.flags & kFlagVertexLight) out.light = Lighting(n, p);
    if (vertex.flags & kFlagEnvironment) {
      out.envU = static_cast<int32_t>(std::lround(32768 - n.x * 32767));
      out.envV = static_cast<int32_t>(std::lround(32768 - n.y * 32767));
    }
  }
  return out;
}

bool Visible(const FrameVertex &a, const FrameVertex &b, const FrameVertex &c, uint8_t flags) {
  if (!(flags & kFlagTwoSided)) {
    const int64_t turn = (int64_t{c.y} - b.y) * (int64_t{b.x} - a.x) - (int64_t{b.y} - a.y) * (int64_t{c.x} - b.x);
    if (turn < 0) return false;
  }
  const int32_t w = TheFrame.width, h = TheFrame.height;
  return (a.x > 0 || b.x > 0 || c.x > 0) && (a.y > 0 || b.y > 0 || c.y > 0) && (a.x < w || b.x < w || c.x < w) &&
         (a.y < h || b.y < h || c.y < h);
}

void Submit(const Model &model, const Matrix3 &combined, Vec3 centre) {
  Frame &f = TheFrame;
  const auto base = static_cast<uint32_t>(f.vertices.size());
  for (const ModelVertex &vertex : model.vertices) f.vertices.push_back(Project(vertex, combined, centre));
  for (const ModelFace &face : model.faces) {
    const FrameVertex *v[3] = {&f.vertices[base + face.index[0]], &f.vertices[base + face.index[1]],
                               &f.vertices[base + face.index[2]]};
    if (!v[0]->valid || !v[1]->valid || !v[2]->valid || !Visible(*v[0], *v[1], *v[2], face.flags)) continue;
    FrameTriangle t{};
    const int64_t sum = int64_t{v[0]->depth} + v[1]->depth + v[2]->depth;
    t.key = face.flags & kFlagBackToFront ? 0x7FFFFFFF - sum : sum;
    t.type = face.type;
    t.colour = face.colour;
    for (int i = 0; i < 3; ++i) t.vertex[i] = base + face.index[i];
    const Vec3 n = face.normal * combined;
    if (face.flags & kFlagFaceLight)
      t.faceLight = Lighting(n, f.pointLights ? (v[0]->p + v[1]->p + v[2]->p) * (1.0f / 3) : centre);
    if (face.flags & kFlagVertexLight)
      for (int i = 0; i < 3; ++i) t.cornerLight[i] = kMaterials[face.type].faceNormal ? Lighting(n, v[i]->p) : v[i]->light;
    if (face.flags & kFlagTextured) {
      t.texture = face.texture;
      for (int i = 0; i < 3; ++i) {
        const bool env = face.flags & kFlagEnvironment;
        t.u[i] = env ? v[i]->envU : face.u[i];
        t.v[i] = env ? v[i]->envV : face.v[i];
      }
    }
    f.triangles.push_back(t);
  }
}

// ---- Built-ins

void FreeFrame() {
  FreeAllModels();
  TheFrame = Frame();
}

// p3d_init(plane, focal, near, far)
uint32_t P3dInit(BuiltinArgs args) {
  FreeFrame();
  const Plane *plane = FindPlane(args.integer(0));
  if (!Drawable(plane)) return 0;
  Frame &f = TheFrame;
  f.depth.reset(new (std::nothrow) int32_t[size_t{static_cast<uint32_t>(plane->width)} * plane->height]());
  if (f.depth == nullptr) return 0;
  f.target = args.integer(0);
  f.width = plane->width;
  f.height = plane->height;
  f.focal = args.real(1);
  f.nearZ = args.real(2);
  f.farZ = args.real(3);
  try {
    f.vertices.reserve(kFrameVertices);
    f.triangles.reserve(1024);
  } catch (const std::bad_alloc &) {
    FreeFrame();
    return 0;
  }
  return 1;
}

// p3d_uninit()
uint32_t P3dUninit(BuiltinArgs) {
  FreeFrame();
  return 1;
}

// p3d_clear()
uint32_t P3dClear(BuiltinArgs) {
  Frame &f = TheFrame;
  if (f.depth != nullptr) std::fill_n(f.depth.get(), size_t{static_cast<uint32_t>(f.width)} * f.height, 0);
  f.vertices.clear();
  f.triangles.clear();
  f.lightCount = 0;
  f.pointLights = false;
  return 1;
}

// p3d_view(position, angles)
uint32_t P3dView(BuiltinArgs args) {
  Vec3 camera;
  float angles[3];
  if (!ReadVec3(args.word(0), &camera) || !ReadAngles(args.word(1), angles)) return 0;
  TheFrame.camera = camera;
  TheFrame.view = Transpose(Rotation(angles));
  return 1;
}

// p3d_env(r, g, b)
uint32_t P3dEnv(BuiltinArgs args) {
  TheFrame.ambient = {args.real(0), args.real(1), args.real(2)};
  return 1;
}

// The light record a script passes.
struct LightRecord {
  float r, g, b, range;
  uint8_t type;
};

// p3d_light(light, x, y, z)
uint32_t P3dLight(BuiltinArgs args) {
  Frame &f = TheFrame;
  const uint32_t address = args.word(0);
  LightRecord record;
  if (!ArenaLoad(address, &record.r) || !ArenaLoad(address + 4, &record.g) || !ArenaLoad(address + 8, &record.b) ||
      !ArenaLoad(address + 12, &record.range) || !ArenaLoad(address + 16, &record.type))
    return 0;
  if (f.lightCount == kMaxLights) return 1;
  const float x = args.real(1), y = args.real(2), z = args.real(3);
  LightSource light{record.type == kDirectional ? kDirectional : kPoint, record.r, record.g, record.b, {}, record.range};
  if (light.type == kDirectional) {
    light.vector = Vec3{std::sin(x) * std::cos(y), -std::sin(y), std::cos(y) * std::cos(x)} * f.view;
  } else {
    const Vec3 d = Vec3{x, y, z} - f.camera;
    if (Dot(d, d) > record.range * record.range) return 1;
    light.vector = d * f.view;
    f.pointLights = true;
  }
  f.lights[f.lightCount++] = light;
  return 1;
}

// p3d_setobj(model, position, angles)
uint32_t P3dSetobj(BuiltinArgs args) {
  Frame &f = TheFrame;
  const Model *model = FindModel(args.word(0));
  Vec3 position;
  float angles[3];
  if (model == nullptr || Target() == nullptr || !ReadVec3(args.word(1), &position) ||
      !ReadAngles(args.word(2), angles))
    return 0;
  const Matrix3 combined = Multiply(Rotation(angles), f.view);
  const Vec3 c = (position - f.camera) * f.view;
  const float r = model->radius, focal = f.focal;
  const float w2 = static_cast<float>(f.width / 2), h2 = static_cast<float>(f.height / 2);
  // Wholly outside the view, by the bounding sphere; or past the lists' room.
  if (focal * (c.x + r) < -w2 * c.z || w2 * c.z < focal * (c.x - r) || focal * (c.y + r) < -h2 * c.z ||
      focal * (c.y - r) > h2 * c.z)
    return 1;
  if (f.vertices.size() + model->vertices.size() > kFrameVertices ||
      f.triangles.size() + model->faces.size() > kFrameTriangles)
    return 1;
  try {
    Submit(*model, combined, c);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

// p3d_render()
uint32_t P3dRender(BuiltinArgs) {
  const Plane *plane = Target();
  if (plane == nullptr) return 0;
  try {
    DrawTriangles({plane, TheFrame.depth.get()}, TheFrame.vertices, TheFrame.triangles);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

const BuiltinBinding kFrameBuiltins[] = {
    {BI_p3d_init, P3dInit},   {BI_p3d_uninit, P3dUninit}, {BI_p3d_clear, P3dClear},   {BI_p3d_view, P3dView},
    {BI_p3d_env, P3dEnv},     {BI_p3d_light, P3dLight},   {BI_p3d_setobj, P3dSetobj}, {BI_p3d_render, P3dRender},
};

}  // namespace

void FreeRender3d() { FreeFrame(); }

void BindRender3dBuiltins() {
  BindModelBuiltins();
  BindBuiltins(kFrameBuiltins);
}
