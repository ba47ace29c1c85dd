// The sprite scene: up to 4096 sprites in 32 layers drawn over a background
// into the active page, redrawing only what changed (sp_flag ... sp_rect).
#pragma once

#include <atomic>
#include <cstdint>

// New sprites draw filtered when transformed while this is non-zero (the
// configuration's Smoothing, the system variable smoothing).
extern std::atomic<int32_t> Smoothing;

// Session start: the pool, the hit areas and the dirty list empty, as
// sp_init(-1) leaves them; false when there is no memory for the pools.
bool StartSprites();
// Session end: every sprite released, the pools freed.
void EndSprites();

// The records in use (the system variable sp_count).
int32_t SpritesInUse();

void BindSpriteBuiltins();
