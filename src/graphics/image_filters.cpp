#include "graphics/graphics.h"

void BindImageFilterBuiltins() {}
