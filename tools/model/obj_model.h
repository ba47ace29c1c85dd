// Conversion between Wavefront OBJ text and the renderer's model files, for
// tamris-model and the renderer's tests. docs/formats.md describes the model
// file and how OBJ maps onto it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// On failure both leave *error as one line without a file name ("line 7:
// vertex index 9 is out of range ...") and the output unspecified.
bool ObjToModel(std::string_view obj, std::vector<uint8_t> *model, std::string *error);
bool ModelToObj(std::span<const uint8_t> model, std::string *obj, std::string *error);

struct ModelSummary {
  unsigned vertices, faces, groups;  // groups: distinct group bytes of the faces
  float radius;
};

// Of a model that ModelToObj accepts.
ModelSummary SummariseModel(std::span<const uint8_t> model);
