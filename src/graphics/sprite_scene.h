// The scene state that the sprite built-ins (sprites.cpp) and sp_draw
// (sprite_draw.cpp) share, and the bounded walks over records that scripts
// can write.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/plane.h"
#include "graphics/sprite_records.h"

inline constexpr int32_t kNoBackground = -1;

struct SpriteScene {
  uint32_t head[kSpriteLayers], tail[kSpriteLayers];  // drawing lists; script addresses, 0 for none
  int32_t originX[kSpriteLayers], originY[kSpriteLayers];
  uint16_t defaultFlags;
  int32_t background;  // plane number; none from 1024 up and below 0
  int32_t backgroundX, backgroundY;
  PlaneRect update;  // changed since the last sp_draw; empty when right <= left
};
extern SpriteScene Scene;

inline bool LayerSelected(uint32_t layers, int layer) { return (layers >> layer & 1) != 0; }

// Calls visit(sprite) for each sprite of a layer's drawing list, head to
// tail; the next link is read first, so the visit may unlink the sprite.
template <class Visit>
void ForEachInLayer(int layer, Visit visit) {
  SpriteRecord *s = FindSprite(Scene.head[layer]);
  for (int steps = 0; s != nullptr && steps < kSpriteCount; steps++) {
    SpriteRecord *next = FindSprite(s->next);
    visit(*s);
    s = next;
  }
}

bool HasChildren(const SpriteRecord &s);

// The child records of s, in order; entries that are not records of the
// pool are left out.
std::vector<SpriteRecord *> Children(const SpriteRecord &s);

// Removes s from its layer's drawing list.
void UnlinkFromLayer(SpriteRecord &s);

// Joins r (when not empty) to the update rectangle.
void JoinUpdate(const PlaneRect &r);

// The background plane, or null.
Plane *BackgroundPlane();

void BindSpriteDrawBuiltins();
