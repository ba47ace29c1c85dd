// sp_draw: finds what changed since the last draw, restores the background
// there, and draws again only the sprites that changed and the parts of
// others that the changes uncovered (their covered pieces, which never
// overlap, so nothing is drawn twice with alpha).
#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/dirty_rects.h"
#include "graphics/kernels.h"
#include "graphics/sprite_geometry.h"
#include "graphics/sprite_scene.h"
#include "graphics/sprites.h"
#include "platform/presentation.h"
#include "runtime/lookup_tables.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

constexpr int kPieces = 8192;

struct Piece {
  PlaneRect rect;
  uint32_t next;  // index + 1 of the sprite's next piece, 0 at the end
};
Piece g_pieces[kPieces];
int g_pieceCount = 0;

bool Meets(const PlaneRect &a, const PlaneRect &b) { return !Empty(Intersect(a, b)); }

bool Same(const PlaneRect &a, const PlaneRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The parts of r outside cut: at most four, none overlapping.
int Subtract(const PlaneRect &r, const PlaneRect &cut, PlaneRect out[4]) {
  const PlaneRect in = Intersect(r, cut);
  if (Empty(in)) {
    out[0] = r;
    return 1;
  }
  int n = 0;
  if (r.top < in.top) out[n++] = {r.left, r.top, r.right, in.top};
  if (in.bottom < r.bottom) out[n++] = {r.left, in.bottom, r.right, r.bottom};
  if (r.left < in.left) out[n++] = {r.left, in.top, in.left, in.bottom};
  if (in.right < r.right) out[n++] = {in.right, in.top, r.right, in.bottom};
  return n;
}

// Adds the part of s's box inside r to its pieces, less what they cover
// already. Pieces past the pool are dropped.
void AddPiece(SpriteRecord &s, const PlaneRect &r) {
  std::vector<PlaneRect> parts{Intersect(s.box, r)};
  for (uint32_t p = s.pieces; p != 0 && !parts.empty(); p = g_pieces[p - 1].next) {
    std::vector<PlaneRect> rest;
    for (const PlaneRect &part : parts) {
      PlaneRect out[4];
      const int n = Subtract(part, g_pieces[p - 1].rect, out);
      rest.insert(rest.end(), out, out + n);
    }
    parts.swap(rest);
  }
  for (const PlaneRect &part : parts) {
    if (Empty(part) || g_pieceCount == kPieces) continue;
    g_pieces[g_pieceCount] = {part, s.pieces};
    s.pieces = static_cast<uint32_t>(++g_pieceCount);
  }
}

bool Redraws(const SpriteRecord &s) { return (s.flags & (kSpriteRedrawOnce | kSpriteRedrawAlways)) != 0; }
bool OnScreen(const SpriteRecord &s) { return (s.flags & kSpriteOnScreen) != 0; }

// One sp_draw's view of the scene.
class Drawing {
 public:
  Drawing(Plane *page, uint32_t layers) : page_(page), layers_(layers), area_(page->clip) {}

  void Run() {
    Prepare();
    for (int layer = 0; layer < kSpriteLayers; layer++)
      if (LayerSelected(layers_, layer)) ForEachInLayer(layer, [&](SpriteRecord &s) { FindChanges(s); });
    if (const Plane *bg = BackgroundPlane(); bg != nullptr) {
      const PlaneRect from{Scene.backgroundX, Scene.backgroundY, bg->width, bg->height};
      CopyDirtyRects(page_, 0, 0, bg, &from);
    }
    for (int layer = 0; layer < kSpriteLayers; layer++)
      ForEachInLayer(layer, [&](SpriteRecord &s) { Draw(s, LayerSelected(layers_, layer)); });
  }

  const PlaneRect &area() const { return area_; }

 private:
  // Redraw bits flow from each root down its subtree; the pieces of the
  // last draw are dropped; and the sprites that changes may uncover are
  // known before the changes are found (finding them changes none of the
  // bits that decide it).
  void Prepare() {
    g_pieceCount = 0;
    for (int layer = 0; layer < kSpriteLayers; layer++) {
      if (!LayerSelected(layers_, layer)) continue;
      ForEachInLayer(layer, [&](SpriteRecord &s) {
        s.pieces = 0;
        if (FindSprite(s.parent) == nullptr && HasChildren(s)) PassRedrawDown(s);
      });
    }
    for (int layer = 0; layer < kSpriteLayers; layer++) {
      if (!LayerSelected(layers_, layer)) continue;
      ForEachInLayer(layer, [&](SpriteRecord &s) {
        if (s.type == kSpriteShown && OnScreen(s) && !Redraws(s)) uncoverable_.push_back(&s);
      });
    }
    // What is listed already (a new or scrolled background, sp_redraw) is
    // restored from the background too, so the sprites there are drawn
    // again. Without a background the list is the script's, for its own
    // copies, and nothing is restored.
    if (BackgroundPlane() != nullptr)
      for (const PlaneRect &r : DirtyRectList()) Uncover(r);
  }

  // Whatever redraws below the root, its subtree redraws too. Iterative and
  // bounded: a cycle written by hand ends with the pool.
  void PassRedrawDown(SpriteRecord &root) {
    std::vector<SpriteRecord *> stack{&root};
    for (int steps = 0; !stack.empty() && steps < kSpriteCount; steps++) {
      SpriteRecord *s = stack.back();
      stack.pop_back();
      for (SpriteRecord *c : Children(*s)) {
        if (Redraws(*s)) c->flags |= kSpriteRedrawOnce;
        stack.push_back(c);
      }
    }
  }

  void Uncover(const PlaneRect &r) {
    for (SpriteRecord *s : uncoverable_) {
      if (!Meets(s->box, r)) continue;
      s->flags |= kSpriteCovered;
      AddPiece(*s, r);
    }
  }

  void Changed(const PlaneRect &r) {
    Uncover(r);
    AddDirtyRect(r);
  }

  void FindChanges(SpriteRecord &s) {
    if (s.type == kSpriteShown && !OnScreen(s)) {
      PlaceSprite(s, Scene.originX, Scene.originY);
      if (!Meets(s.box, area_)) return;
      s.flags |= kSpriteRedrawOnce;
      Changed(s.box);
    } else if (s.type == kSpriteShown && Redraws(s)) {
      const PlaneRect old = s.box;
      PlaceSprite(s, Scene.originX, Scene.originY);
      if (!Same(old, s.box)) {
        Changed(old);
        JoinUpdate(old);
      }
      Changed(s.box);
    } else if (s.type == kSpriteHidden && OnScreen(s)) {
      s.flags &= static_cast<uint16_t>(~(kSpriteRedrawOnce | kSpriteCovered | kSpriteOnScreen));
      Changed(s.box);
      JoinUpdate(s.box);
    }
  }

  void Draw(SpriteRecord &s, bool selected) {
    if ((s.flags & kSpriteReleased) != 0) {
      UnlinkFromLayer(s);
      s = SpriteRecord{};
      return;
    }
    if (!selected || s.type != kSpriteShown) return;
    if (Redraws(s)) {
      s.flags &= static_cast<uint16_t>(~(kSpriteRedrawOnce | kSpriteCovered | kSpriteOnScreen));
      if (!Meets(s.box, area_)) return;
      Paint(s);
      s.flags |= kSpriteOnScreen;
      JoinUpdate(Intersect(s.box, area_));
    } else if ((s.flags & kSpriteCovered) != 0) {
      for (uint32_t p = s.pieces; p != 0; p = g_pieces[p - 1].next) {
        page_->clip = Intersect(g_pieces[p - 1].rect, area_);
        if (!Empty(page_->clip)) Paint(s);
      }
      page_->clip = area_;
      s.flags &= static_cast<uint16_t>(~(kSpriteRedrawOnce | kSpriteCovered));
    }
  }

  // Untransformed sprites copy; others scale, turn or filter onto their
  // drawn rectangle, mirrored by exchanging its edges.
  void Paint(const SpriteRecord &s) {
    const Plane *src = FindPlane(s.planeNo);
    if (src == nullptr) return;
    const Plane *mask = FindMaskPlane(s.planeNo);
    const bool rotated = (s.totalAngle & (kSineSteps - 1)) != 0;
    const bool scaled = s.totalScaleX != 0x10000 || s.totalScaleY != 0x10000;
    if (!rotated && !scaled && s.shift == 0 && s.mirrorX == 0 && s.mirrorY == 0) {
      CopyPlaneRect(page_, s.box.left, s.box.top, src, &s.src, mask, s.mode);
      return;
    }
    PlaneRect to = DrawnRect(s);
    if (s.mirrorX != 0) std::swap(to.left, to.right);
    if (s.mirrorY != 0) std::swap(to.top, to.bottom);
    const int64_t sourcePixels = (int64_t{s.src.right} - s.src.left) * (int64_t{s.src.bottom} - s.src.top);
    const bool filtered =
        (s.flags & kSpriteFiltered) != 0 && sourcePixels != 1 && sourcePixels != -1 && (scaled || rotated || s.shift);
    if (filtered || rotated)
      BlitPlaneRect(page_, &to, src, &s.src, mask, s.mode, s.totalAngle,
                    filtered ? BlitSampling::kFiltered : BlitSampling::kNearest);
    else
      StretchPlaneRect(page_, to, src, s.src, mask, s.mode);
  }

  Plane *page_;
  uint32_t layers_;
  PlaneRect area_;
  std::vector<SpriteRecord *> uncoverable_;  // shown, on screen, not redrawn: what changes may uncover
};

uint32_t SpDraw(BuiltinArgs args) {
  std::lock_guard lock(DisplayLock());
  Plane *page = FindPlane(ActivePage());
  if (page == nullptr) return 0;
  Drawing drawing(page, args.word(0));
  drawing.Run();
  if (const uint32_t out = args.word(1); out != 0) {
    PlaneRect changed = Intersect(Scene.update, drawing.area());
    if (Empty(changed)) changed = {};
    ArenaStore(out, changed);
  }
  Scene.update = {};
  return 1;
}

const BuiltinBinding kBindings[] = {{BI_sp_draw, SpDraw}};

}  // namespace

void BindSpriteDrawBuiltins() { BindBuiltins(kBindings); }
