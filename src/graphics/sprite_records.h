// The sprite records as scripts see them: 144 bytes each in script memory,
// at the addresses sp_set hands out, which scripts read and write in place.
//
// Everything the host reads from a record may have been written by a
// script, so every address found in one (parent, children, list links) is
// checked with FindSprite before it is followed, and every walk is bounded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/blend_mode.h"
#include "graphics/plane.h"

inline constexpr int kSpriteCount = 4096;
inline constexpr int kSpriteLayers = 32;

enum SpriteType : uint8_t { kSpriteFree, kSpriteHidden, kSpriteShown };

// Bits of the flags field.
inline constexpr uint16_t kSpriteRedrawOnce = 1 << 0;
inline constexpr uint16_t kSpriteRedrawAlways = 1 << 1;
inline constexpr uint16_t kSpriteFiltered = 1 << 4;
inline constexpr uint16_t kSpriteReleased = 1 << 13;
inline constexpr uint16_t kSpriteCovered = 1 << 14;
inline constexpr uint16_t kSpriteOnScreen = 1 << 15;

struct SpriteRecord {
  uint8_t type;
  uint8_t layer;
  uint16_t flags;
  uint8_t mirrorX, mirrorY;
  uint8_t shift;  // fraction bits of x and y
  uint8_t unused7;
  int32_t sortKey;
  int32_t planeNo;
  int32_t x, y;  // relative to the parent, or to the layer origin at a root
  int32_t anchorX, anchorY;
  int32_t scaleX, scaleY;            // 16.16
  int32_t totalScaleX, totalScaleY;  // computed along the parent chain
  int16_t angle;                     // 2048ths of a turn
  int16_t totalAngle;
  PlaneRect src;
  BlendMode mode;
  PlaneRect box;          // computed: the screen rectangle covered
  PlaneRect destination;  // computed: the unrotated screen rectangle
  uint32_t childCount;
  uint32_t children;  // script address of the child addresses; the capacity is the word before
  uint32_t parent;
  uint32_t previous, next;  // the layer's drawing list
  uint32_t hitAreas;        // the first hit area bound to the sprite
  uint32_t pieces;          // covered pieces: index + 1 of the first, 0 for none
  uint32_t unused140;
};
static_assert(sizeof(SpriteRecord) == 144);
static_assert(offsetof(SpriteRecord, src) == 52 && offsetof(SpriteRecord, mode) == 68);
static_assert(offsetof(SpriteRecord, childCount) == 112 && offsetof(SpriteRecord, pieces) == 136);

// The pool and the dummy record, in script memory from StartSprites to
// EndSprites. Null / 0 when there is no pool.
bool AllocateSpritePool();
void FreeSpritePool();

// The record at a script address when it is one of the pool's, else null.
SpriteRecord *FindSprite(uint32_t address);
uint32_t SpriteAddress(const SpriteRecord *sprite);
// Record i of the pool, 0 <= i < kSpriteCount, and back.
SpriteRecord *SpriteAt(int index);
int SpriteIndex(const SpriteRecord *sprite);
// The address scripts get when sp_set fails; writing into it does no harm.
uint32_t DummySpriteAddress();
