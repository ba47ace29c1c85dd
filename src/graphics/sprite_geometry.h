// Where a sprite lands: its totals along the parent chain, its unrotated
// destination rectangle and the bounding box it may draw into.
#pragma once

#include <cstdint>

#include "graphics/sprite_records.h"

// Computes the totals, the destination rectangle and the bounding box of s
// and writes them into the record. Roots are placed from their layer's
// origin (originX/Y indexed by layer, 0 past layer 31).
void PlaceSprite(SpriteRecord &s, const int32_t *originX, const int32_t *originY);

// The x or y of a record in whole pixels (the fraction bits shifted out).
inline int32_t WholePixels(int32_t value, uint8_t shift) { return value >> (shift < 31 ? shift : 31); }

// The rectangle s is drawn onto when it is transformed: the destination
// rectangle, a pixel wider or taller where x or y has a fraction.
PlaneRect DrawnRect(const SpriteRecord &s);
