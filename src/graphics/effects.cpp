#include "graphics/effects.h"

void FreeAllEffects() {}
void BindEffectBuiltins() {}
