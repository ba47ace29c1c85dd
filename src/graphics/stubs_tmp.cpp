#include "graphics/graphics.h"
void BindImageBuiltins() {}
void BindKernelBuiltins() {}
void BindDrawingBuiltins() {}
