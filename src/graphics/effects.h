// The effect engine: eight slots of meshes that warp a texture plane onto a
// destination plane.
#pragma once

// Frees every slot's effect (shutdown).
void FreeAllEffects();

// ef_init to ef_lens.
void BindEffectBuiltins();
