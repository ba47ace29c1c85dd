// Conversion between Wavefront OBJ text and the renderer's model files, for
// tamris-model and the renderer's tests. docs/formats.md describes the model
// file and how OBJ maps onto it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// On failure both leave *error as one line without a file name ("line 7:
// vertex index 9 is out of range ...") and the output unspecified.
bool ObjToModel(std::string_view obj, std::vector<uint8_t> *model, std::string *error);
bool ModelToObj(std::span<const uint8_t> model, std::string *obj, std::string *error);

// A model file's contents as they are stored, and its bytes. Counts are
// written as 16 bits: callers keep within 65535.
struct ModelFileFace {
  uint16_t index[3];
  float uv[6];  // u and v of each corner
  uint8_t group;
};

struct ModelFile {
  float radius;
  std::vector<std::array<float, 3>> vertices;
  std::vector<ModelFileFace> faces;
};

std::vector<uint8_t> ModelFileBytes(const ModelFile &model);

struct ModelSummary {
  unsigned vertices, faces, groups;  // groups: distinct group bytes of the faces
  float radius;
};

// Of a model that ModelToObj accepts.
ModelSummary SummariseModel(std::span<const uint8_t> model);
