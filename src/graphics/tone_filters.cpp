#include "graphics/graphics.h"

void BindToneFilterBuiltins() {}
