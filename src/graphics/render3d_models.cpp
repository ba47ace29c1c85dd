// Models: the 1024 slots, the model file reader, normals and materials.
//
// A model file is untrusted: counts must fit the file and every index must
// name a vertex, or the load fails. Coordinates are taken as they are; the
// drawing side copes with NaN and huge values.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "files/exp_file.h"
#include "graphics/plane.h"
#include "graphics/render3d.h"
#include "graphics/render3d_state.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kModelSlots = 1024;
constexpr size_t kHeaderBytes = 8, kVertexBytes = 12, kFaceBytes = 31;

Model Models[kModelSlots];

float FloatAt(const uint8_t *p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return std::bit_cast<float>(word);
}

// value x 65536 truncated, saturating (NaN as 0).
int32_t Fixed16(float value) {
  const double fixed = double{value} * 65536;
  if (!(fixed == fixed)) return 0;
  return static_cast<int32_t>(std::clamp(fixed, double{INT32_MIN}, double{INT32_MAX}));
}

void ComputeNormals(Model &model) {
  std::vector<uint32_t> uses(model.vertices.size(), 0);
  for (ModelVertex &vertex : model.vertices) vertex.normal = {0, 0, 0};
  for (ModelFace &face : model.faces) {
    const Vec3 k = model.vertices[face.index[0]].position, l = model.vertices[face.index[1]].position,
               m = model.vertices[face.index[2]].position;
    face.normal = Normalise(Cross(l - k, m - l));
    for (uint16_t index : face.index) {
      model.vertices[index].normal = model.vertices[index].normal + face.normal;
      ++uses[index];
    }
  }
  // A vertex no face uses keeps a zero normal rather than 0 / 0.
  for (size_t i = 0; i < model.vertices.size(); ++i)
    if (uses[i] != 0) model.vertices[i].normal = model.vertices[i].normal * (1.0f / uses[i]);
}

void RebuildVertexFlags(Model &model) {
  for (ModelVertex &vertex : model.vertices) vertex.flags = 0;
  for (const ModelFace &face : model.faces)
    for (uint16_t index : face.index) model.vertices[index].flags |= face.flags;
}

// Reads the file's counts, radius, vertices and faces; false when the file is
// shorter than its counts say or a face names a vertex it does not have.
bool ReadModel(const std::vector<uint8_t> &bytes, Model *model) {
  if (bytes.size() < kHeaderBytes) return false;
  const uint32_t vertexCount = bytes[0] | bytes[1] << 8, faceCount = bytes[2] | bytes[3] << 8;
  if (bytes.size() < kHeaderBytes + kVertexBytes * vertexCount + kFaceBytes * faceCount) return false;
  model->radius = FloatAt(&bytes[4]);
  model->vertices.resize(vertexCount);
  const uint8_t *p = &bytes[kHeaderBytes];
  for (ModelVertex &vertex : model->vertices) {
    vertex.position = {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8)};
    p += kVertexBytes;
  }
  model->faces.resize(faceCount);
  for (ModelFace &face : model->faces) {
    for (int corner = 0; corner < 3; ++corner) {
      face.index[corner] = static_cast<uint16_t>(p[2 * corner] | p[2 * corner + 1] << 8);
      if (face.index[corner] >= vertexCount) return false;
      face.u[corner] = Fixed16(FloatAt(p + 6 + 8 * corner));
      face.v[corner] = Fixed16(FloatAt(p + 10 + 8 * corner));
    }
    face.group = p[30];
    // Until a material is assigned: type 0 in black.
    face.type = 0;
    face.flags = kMaterials[0].flags;
    face.colour = 0;
    face.texture = {};
    p += kFaceBytes;
  }
  ComputeNormals(*model);
  RebuildVertexFlags(*model);
  return true;
}

void ReadFileBytes(ExpFile &file, std::vector<uint8_t> *bytes) {
  // Counts of 16 bits bound a model file well below this.
  constexpr int64_t kLargest = kHeaderBytes + kVertexBytes * 65535 + kFaceBytes * 65535;
  bytes->resize(static_cast<size_t>(std::clamp<int64_t>(file.Size(), 0, kLargest)));
  uint32_t got = 0, total = 0;
  while (total < bytes->size() && file.Read(bytes->data() + total, bytes->size() - total, &got) && got != 0)
    total += got;
  bytes->resize(total);
}

// ---- Built-ins

// p3d_tex(plane): the plane's header address, which no other plane shares
// while it lives.
uint32_t P3dTex(BuiltinArgs args) {
  const Plane *plane = FindPlane(args.integer(0));
  return plane != nullptr ? plane->info : 0;
}

// p3d_load(file)
uint32_t P3dLoad(BuiltinArgs args) {
  std::string_view name;
  if (!ArenaString(args.word(0), &name)) return 0;
  std::unique_ptr<ExpFile> file = OpenExpFile(name);
  return file != nullptr ? LoadModel(*file) : 0;
}

// p3d_free(model)
uint32_t P3dFree(BuiltinArgs args) {
  Model *model = FindModel(args.word(0));
  if (model == nullptr) return 0;
  *model = Model();
  return 1;
}

// p3d_normal(model)
uint32_t P3dNormal(BuiltinArgs args) {
  Model *model = FindModel(args.word(0));
  if (model == nullptr) return 0;
  ComputeNormals(*model);
  return 1;
}

// The material record a script passes.
struct MaterialRecord {
  uint32_t colour;
  uint32_t texture;
  uint8_t type;
};

// The plane whose header lies at the address p3d_tex gave.
TextureRef ResolveTexture(uint32_t info) {
  if (info != 0)
    for (int32_t slot = 0; slot < kPlaneSlots; ++slot) {
      const Plane *plane = FindPlane(slot);
      if (plane != nullptr && plane->info == info) return {slot, info};
    }
  return {};
}

// p3d_material(model, group, material)
uint32_t P3dMaterial(BuiltinArgs args) {
  Model *model = FindModel(args.word(0));
  const uint32_t address = args.word(2);
  MaterialRecord material;
  if (model == nullptr || !ArenaLoad(address, &material.colour) || !ArenaLoad(address + 4, &material.texture) ||
      !ArenaLoad(address + 8, &material.type) || material.type >= kMaterialTypes)
    return 0;
  const TextureRef texture = ResolveTexture(material.texture);
  const Plane *plane = FindTexture(texture);
  uint8_t flags = kMaterials[material.type].flags;
  if (material.type >= 6 && material.type <= 8 && plane != nullptr && plane->bitCount == 32) flags |= kFlagBackToFront;
  const uint32_t group = args.word(1);
  for (ModelFace &face : model->faces)
    if (face.group == group) {
      face.type = material.type;
      face.flags = flags;
      face.colour = material.colour;
      face.texture = texture;
    }
  RebuildVertexFlags(*model);
  return 1;
}

const BuiltinBinding kModelBuiltins[] = {
    {BI_p3d_tex, P3dTex},       {BI_p3d_load, P3dLoad},         {BI_p3d_free, P3dFree},
    {BI_p3d_normal, P3dNormal}, {BI_p3d_material, P3dMaterial},
};

}  // namespace

uint32_t LoadModel(ExpFile &file) {
  const auto free = std::find_if(std::begin(Models), std::end(Models), [](const Model &m) { return !m.used; });
  if (free == std::end(Models)) return 0;
  try {
    std::vector<uint8_t> bytes;
    Model model;
    ReadFileBytes(file, &bytes);
    if (!ReadModel(bytes, &model)) return 0;
    model.used = true;
    *free = std::move(model);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return static_cast<uint32_t>(free - std::begin(Models)) + 1;
}

Model *FindModel(uint32_t handle) {
  return handle - 1 < kModelSlots && Models[handle - 1].used ? &Models[handle - 1] : nullptr;
}

const Plane *FindTexture(const TextureRef &texture) {
  const Plane *plane = FindPlane(texture.slot);
  return plane != nullptr && plane->info == texture.info ? plane : nullptr;
}

void FreeAllModels() {
  for (Model &model : Models) model = Model();
}

void BindModelBuiltins() { BindBuiltins(kModelBuiltins); }
