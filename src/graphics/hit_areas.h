// Hit areas: rectangles in 32 groups, free or bound to a sprite so that they
// move with it, and the tests scripts run against them (hit_init ...
// hit_point). The 44-byte records live in script memory, which scripts read
// and change in place.
#pragma once

#include <cstdint>

#include "graphics/sprite_records.h"

inline constexpr int kHitAreas = 1024;
inline constexpr int kHitGroups = 32;

struct HitAreaRecord {
  uint32_t group;
  uint32_t targets;         // groups hit_check tests against; 0: inactive
  PlaneRect rect;           // relative to the bound sprite when there is one
  uint32_t sprite;          // bound sprite or 0
  uint32_t value;           // the script's
  uint32_t previous, next;  // the group's list; previous 0: the record is free
  uint32_t nextBound;       // the next area bound to the same sprite
};
static_assert(sizeof(HitAreaRecord) == 44);

// The pool in script memory, every record free and the groups empty (a
// second start empties the pool it has); false when there is no memory.
bool StartHitAreas();
void EndHitAreas();

// hit_init: resets every area of the groups whose bits are set.
void ResetHitGroups(uint32_t groups);
// A sprite is released: its bound areas leave their groups and forget it,
// and its bound list is emptied.
void UnbindHitAreas(SpriteRecord &sprite);

void BindHitAreaBuiltins();
