// Sprite geometry in 16.16 fixed point with the start-up sine table, so that
// a scene lands on the same pixels on every machine. Values a script can
// make huge are carried in 128 bits and saturated into the record's fields.
#include "graphics/sprite_geometry.h"

#include <algorithm>
#include <limits>

#include "graphics/kernels.h"
#include "runtime/lookup_tables.h"

namespace {

using Wide = __int128;

int32_t Saturated(Wide v) {
  return static_cast<int32_t>(std::clamp<Wide>(v, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

struct Turn {
  Wide cos, sin;
};

Turn TurnOf(int32_t angle) {
  const int32_t *sine = SineTable();
  const int32_t a = angle & (kSineSteps - 1);
  return {sine[a + kSineSteps / 4], sine[a]};
}

// The chain's totals as they reach one sprite: position in 16.16.
struct Totals {
  Wide x, y;
  int32_t scaleX, scaleY;
  int32_t angle;
};

}  // namespace

void PlaceSprite(SpriteRecord &s, const int32_t *originX, const int32_t *originY) {
  // The chain from s up to its root; a chain longer than the pool is a
  // cycle written by hand, cut where the pool runs out.
  const SpriteRecord *chain[kSpriteCount];
  int depth = 0;
  for (const SpriteRecord *p = &s; p != nullptr && depth < kSpriteCount; p = FindSprite(p->parent)) chain[depth++] = p;

  const SpriteRecord &root = *chain[depth - 1];
  const int32_t ox = root.layer < kSpriteLayers ? originX[root.layer] : 0;
  const int32_t oy = root.layer < kSpriteLayers ? originY[root.layer] : 0;
  Totals t{(Wide{WholePixels(root.x, root.shift)} - ox) * 65536, (Wide{WholePixels(root.y, root.shift)} - oy) * 65536,
           root.scaleX, root.scaleY, root.angle};
  for (int i = depth - 2; i >= 0; i--) {
    const SpriteRecord &c = *chain[i];
    const Turn r = TurnOf(t.angle);
    const Wide fx = (Wide{WholePixels(c.x, c.shift)} * t.scaleX) >> 16;
    const Wide fy = (Wide{WholePixels(c.y, c.shift)} * t.scaleY) >> 16;
    t.x += fx * r.cos + fy * r.sin;
    t.y += -fx * r.sin + fy * r.cos;
    t.scaleX = Saturated((Wide{t.scaleX} * c.scaleX) >> 16);
    t.scaleY = Saturated((Wide{t.scaleY} * c.scaleY) >> 16);
    t.angle += c.angle;
  }
  s.totalScaleX = t.scaleX;
  s.totalScaleY = t.scaleY;
  s.totalAngle = static_cast<int16_t>(t.angle);

  const Wide width = Wide{s.src.right} - s.src.left, height = Wide{s.src.bottom} - s.src.top;
  const Wide ux = (width - 2 * Wide{s.anchorX}) * t.scaleX, uy = (height - 2 * Wide{s.anchorY}) * t.scaleY;
  const Turn r = TurnOf(s.totalAngle);
  const Wide cx = t.x + ((ux * r.cos + uy * r.sin) >> 17), cy = t.y + ((-ux * r.sin + uy * r.cos) >> 17);
  const Wide w = (width * t.scaleX) >> 16, h = (height * t.scaleY) >> 16;
  const Wide left = (cx >> 16) - w / 2, top = (cy >> 16) - h / 2;
  s.destination = {Saturated(left), Saturated(top), Saturated(left + w), Saturated(top + h)};

  // The box the drawing may touch: the destination, or the turned box that
  // the rotated copy draws, about the drawn rectangle's centre.
  const PlaneRect drawn = DrawnRect(s);
  const Wide dl = std::min(drawn.left, drawn.right), dt = std::min(drawn.top, drawn.bottom);
  const Wide dw = std::max(drawn.left, drawn.right) - dl, dh = std::max(drawn.top, drawn.bottom) - dt;
  Wide boxWidth = dw, boxHeight = dh;
  if ((s.totalAngle & (kSineSteps - 1)) != 0) {
    int64_t bw = 0, bh = 0;
    RotatedBoxSize(static_cast<int64_t>(dw), static_cast<int64_t>(dh), s.totalAngle, &bw, &bh);
    boxWidth = bw;
    boxHeight = bh;
  }
  const Wide grow = s.shift != 0 ? 1 : 0;
  const Wide bl = dl + dw / 2 - boxWidth / 2 - grow, bt = dt + dh / 2 - boxHeight / 2 - grow;
  s.box = {Saturated(bl), Saturated(bt), Saturated(bl + boxWidth + 2 * grow), Saturated(bt + boxHeight + 2 * grow)};
}

PlaneRect DrawnRect(const SpriteRecord &s) {
  const uint8_t shift = std::min<uint8_t>(s.shift, 31);
  const uint32_t fraction = shift == 0 ? 0 : (uint32_t{1} << shift) - 1;
  PlaneRect r = s.destination;
  if ((static_cast<uint32_t>(s.x) & fraction) != 0 && r.right < std::numeric_limits<int32_t>::max()) r.right++;
  if ((static_cast<uint32_t>(s.y) & fraction) != 0 && r.bottom < std::numeric_limits<int32_t>::max()) r.bottom++;
  return r;
}
