// The software 3D renderer: model slots, and per frame the camera, lights,
// the submitted objects' vertices and triangles, drawn into a plane with a
// depth buffer.
#pragma once

#include <cstdint>

struct ExpFile;

// Reads a model file into the first free model slot: the model's handle, or
// 0 when no slot is free or the file is not a whole model.
uint32_t LoadModel(ExpFile &file);

// Frees every model and the depth buffer (shutdown).
void FreeRender3d();

// p3d_tex to p3d_render.
void BindRender3dBuiltins();
