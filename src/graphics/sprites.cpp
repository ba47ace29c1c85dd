// The sprite built-ins other than sp_draw: creating, releasing, linking,
// sorting and measuring sprites, the background and the layer origins; and
// the scene's start and end with the session.
//
// Child arrays are script memory that scripts may read; where they are and
// how large is kept here as well, so that a record a script rewrote can
// never make the host free or write memory that is not the array.
#include "graphics/sprites.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/dirty_rects.h"
#include "graphics/hit_areas.h"
#include "graphics/sprite_geometry.h"
#include "graphics/sprite_scene.h"
#include "platform/error_box.h"
#include "platform/text.h"
#include "vm/arena.h"
#include "vm/builtins.h"

SpriteScene Scene;
std::atomic<int32_t> Smoothing{1};

namespace {

constexpr uint16_t kStartFlags = kSpriteRedrawAlways;
constexpr uint32_t kFirstCapacity = 8;

// A child array: the capacity word, then the child addresses.
struct ChildArray {
  uint32_t address;  // of the capacity word; 0 for none
  uint32_t capacity, count;
};
ChildArray g_childArrays[kSpriteCount];

ChildArray &ArrayOf(const SpriteRecord &s) { return g_childArrays[SpriteIndex(&s)]; }

uint32_t *ChildWords(const ChildArray &a) { return reinterpret_cast<uint32_t *>(ArenaBase + a.address + 4); }

void PublishChildren(SpriteRecord &s) {
  const ChildArray &a = ArrayOf(s);
  s.childCount = a.count;
  s.children = a.address != 0 ? a.address + 4 : 0;
}

// Takes s out of its parent's child array.
void Detach(SpriteRecord &s) {
  SpriteRecord *parent = FindSprite(s.parent);
  s.parent = 0;
  if (parent == nullptr) return;
  ChildArray &a = ArrayOf(*parent);
  uint32_t *words = ChildWords(a);
  uint32_t *end = words + a.count, *found = std::find(words, end, SpriteAddress(&s));
  if (found == end) return;
  std::copy(found + 1, end, found);
  a.count--;
  PublishChildren(*parent);
}

bool AppendChild(SpriteRecord &parent, SpriteRecord &child) {
  ChildArray &a = ArrayOf(parent);
  if (a.count == a.capacity) {
    const uint32_t capacity = a.capacity == 0 ? kFirstCapacity : a.capacity * 2;
    const uint32_t address = ArenaAlloc(4 * (capacity + 1), true, ArenaOwner::Host);
    if (address == 0) return false;
    ArenaStore(address, capacity);
    if (a.address != 0) {
      std::memcpy(ArenaBase + address + 4, ChildWords(a), 4 * size_t{a.count});
      ArenaFree(a.address);
    }
    a.address = address;
    a.capacity = capacity;
  }
  ChildWords(a)[a.count++] = SpriteAddress(&child);
  child.parent = SpriteAddress(&parent);
  PublishChildren(parent);
  return true;
}

void FreeChildArray(SpriteRecord &s) {
  ChildArray &a = ArrayOf(s);
  ArenaFree(a.address);
  a = {};
  PublishChildren(s);
}

void AppendToLayer(SpriteRecord &s, int layer) {
  const uint32_t address = SpriteAddress(&s);
  SpriteRecord *tail = FindSprite(Scene.tail[layer]);
  s.previous = tail != nullptr ? Scene.tail[layer] : 0;
  s.next = 0;
  if (tail != nullptr)
    tail->next = address;
  else
    Scene.head[layer] = address;
  Scene.tail[layer] = address;
}

// Puts s into its layer's list directly after `after`.
void InsertAfter(SpriteRecord &s, SpriteRecord &after) {
  const int layer = s.layer;
  const uint32_t address = SpriteAddress(&s);
  s.previous = SpriteAddress(&after);
  s.next = after.next;
  if (SpriteRecord *next = FindSprite(after.next); next != nullptr)
    next->previous = address;
  else
    Scene.tail[layer] = address;
  after.next = address;
}

// Releases s and its subtree: children first, last to first. The records
// stay in their lists, hidden, until the next sp_draw repaints their areas
// and frees them. Marked first, so that a cycle written by hand ends.
void Release(SpriteRecord &s) {
  s.flags |= kSpriteReleased;
  s.type = kSpriteHidden;
  const std::vector<SpriteRecord *> children = Children(s);
  for (auto c = children.rbegin(); c != children.rend(); ++c)
    if (((*c)->flags & kSpriteReleased) == 0) Release(**c);
  Detach(s);
  FreeChildArray(s);
  UnbindHitAreas(s);
}

// A record in use and not released: what sp_link, sp_unlink and sp_reset
// work on.
SpriteRecord *LiveSprite(uint32_t address) {
  SpriteRecord *s = FindSprite(address);
  return s != nullptr && s->type != kSpriteFree && (s->flags & kSpriteReleased) == 0 ? s : nullptr;
}

// Every sprite released, and every child array freed, also those of
// records a script freed by hand.
void ReleaseAll() {
  for (int i = 0; i < kSpriteCount; i++)
    if (LiveSprite(SpriteAddress(SpriteAt(i))) != nullptr) Release(*SpriteAt(i));
  for (ChildArray &a : g_childArrays) {
    ArenaFree(a.address);
    a = {};
  }
}

// sp_init(-1): the dirty list, the hit groups, every sprite, the pool, the
// lists and the origins.
void ResetScene() {
  ClearDirtyRects();
  ResetHitGroups(~0u);
  ReleaseAll();
  for (int i = 0; i < kSpriteCount; i++) *SpriteAt(i) = SpriteRecord{};
  std::fill(std::begin(Scene.head), std::end(Scene.head), 0);
  std::fill(std::begin(Scene.tail), std::end(Scene.tail), 0);
  std::fill(std::begin(Scene.originX), std::end(Scene.originX), 0);
  std::fill(std::begin(Scene.originY), std::end(Scene.originY), 0);
}

bool LoadRect(uint32_t address, PlaneRect *r) { return ArenaLoad(address, r); }

Plane *ActivePlane() { return FindPlane(ActivePage()); }

PlaneRect Bounds(const Plane &p) { return {0, 0, p.width, p.height}; }

uint32_t SpFlag(BuiltinArgs args) {
  const uint16_t previous = Scene.defaultFlags;
  Scene.defaultFlags = static_cast<uint16_t>(args.word(0));
  return previous;
}

uint32_t SpInit(BuiltinArgs args) {
  const uint32_t layers = args.word(0);
  if (layers == ~0u) {
    ResetScene();
    return 1;
  }
  for (int layer = 0; layer < kSpriteLayers; layer++)
    if (LayerSelected(layers, layer))
      ForEachInLayer(layer, [](SpriteRecord &s) {
        if ((s.flags & kSpriteReleased) == 0) Release(s);
      });
  return 1;
}

uint32_t SpSetbg(BuiltinArgs args) {
  const int32_t previous = Scene.background;
  Scene.background = args.integer(0);
  Scene.backgroundX = Scene.backgroundY = 0;
  ClearDirtyRects();
  if (const Plane *bg = BackgroundPlane(); bg != nullptr) {
    AddDirtyRect(Bounds(*bg));
    JoinUpdate(Bounds(*bg));
  } else if (const Plane *page = ActivePlane(); page != nullptr) {
    JoinUpdate(Bounds(*page));
  }
  return static_cast<uint32_t>(previous);
}

uint32_t SpGetbg(BuiltinArgs) { return static_cast<uint32_t>(Scene.background); }

// A background is dirty where it lies with its new origin, and over its own
// bounds as it always was.
void BackgroundMoved() {
  const Plane *bg = BackgroundPlane();
  if (bg == nullptr) return;
  const PlaneRect placed{-Scene.backgroundX, -Scene.backgroundY, bg->width - Scene.backgroundX,
                         bg->height - Scene.backgroundY};
  for (const PlaneRect &r : {Bounds(*bg), placed}) {
    AddDirtyRect(r);
    JoinUpdate(r);
  }
}

uint32_t SpRedraw(BuiltinArgs args) {
  const uint32_t layers = args.word(0);
  if (const Plane *page = ActivePlane(); BackgroundPlane() != nullptr && page != nullptr) {
    AddDirtyRect(Bounds(*page));
    JoinUpdate(Bounds(*page));
  }
  for (int layer = 0; layer < kSpriteLayers; layer++)
    if (LayerSelected(layers, layer))
      ForEachInLayer(layer, [](SpriteRecord &s) {
        if (s.type != kSpriteHidden || (s.flags & kSpriteOnScreen) != 0) s.flags |= kSpriteRedrawOnce;
      });
  return 1;
}

uint32_t SpSet(BuiltinArgs args) {
  const uint32_t layer = args.word(0), planeNo = args.word(4), srcAddress = args.word(5), modeAddress = args.word(6);
  const uint32_t dummy = DummySpriteAddress();
  if (dummy == 0) return 0;
  *reinterpret_cast<SpriteRecord *>(ArenaBase + dummy) = SpriteRecord{};
  if (planeNo >= kPlaneSlots || layer >= kSpriteLayers) return dummy;
  SpriteRecord *s = nullptr;
  for (int i = 0; i < kSpriteCount && s == nullptr; i++)
    if (SpriteAt(i)->type == kSpriteFree) s = SpriteAt(i);
  if (s == nullptr) return dummy;
  PlaneRect src;
  if (srcAddress != 0) {
    if (!LoadRect(srcAddress, &src)) return dummy;
  } else {
    const Plane *plane = FindPlane(static_cast<int32_t>(planeNo));
    if (plane == nullptr) return dummy;
    src = Bounds(*plane);
  }
  BlendMode mode;
  if (modeAddress != 0 && !ArenaLoad(modeAddress, &mode)) return dummy;
  // Clear also what a script may have left in a record it freed by hand.
  *s = SpriteRecord{};
  FreeChildArray(*s);
  s->src = src;
  s->mode = mode;
  s->flags = static_cast<uint16_t>(Scene.defaultFlags | (Smoothing.load() != 0 ? kSpriteFiltered : 0));
  s->type = static_cast<uint8_t>(args.word(1));
  s->layer = static_cast<uint8_t>(layer);
  s->x = args.integer(2);
  s->y = args.integer(3);
  s->planeNo = static_cast<int32_t>(planeNo);
  s->scaleX = s->scaleY = 0x10000;
  AppendToLayer(*s, static_cast<int>(layer));
  return SpriteAddress(s);
}

uint32_t SpReset(BuiltinArgs args) {
  SpriteRecord *s = LiveSprite(args.word(0));
  if (s == nullptr) return 0;
  Release(*s);
  return 1;
}

uint32_t SpLink(BuiltinArgs args) {
  SpriteRecord *parent = LiveSprite(args.word(0)), *child = LiveSprite(args.word(1));
  if (parent == nullptr || child == nullptr) return 0;
  int steps = 0;
  for (const SpriteRecord *p = parent; p != nullptr && steps < kSpriteCount; p = FindSprite(p->parent), steps++) {
    if (p == child) {
      ErrorBox(1, "%s", Cp932("LinkSprite : 循環参照してます。"));
      return 0;
    }
  }
  const uint32_t oldParent = child->parent;
  Detach(*child);
  if (!AppendChild(*parent, *child)) {
    if (SpriteRecord *old = FindSprite(oldParent); old != nullptr) AppendChild(*old, *child);
    ErrorBox(1, "%s", Cp932("LinkSprite : メモリの確保に失敗しました。"));
    return 0;
  }
  if (child->layer == parent->layer && child->layer < kSpriteLayers) {
    UnlinkFromLayer(*child);
    InsertAfter(*child, *parent);
  }
  return 1;
}

uint32_t SpUnlink(BuiltinArgs args) {
  SpriteRecord *s = LiveSprite(args.word(0));
  if (s == nullptr) return 0;
  Detach(*s);
  return 1;
}

uint32_t SpBgorg(BuiltinArgs args) {
  Scene.backgroundX = args.integer(0);
  Scene.backgroundY = args.integer(1);
  BackgroundMoved();
  return 1;
}

uint32_t SpOrg(BuiltinArgs args) {
  const uint32_t layers = args.word(0);
  for (int layer = 0; layer < kSpriteLayers; layer++) {
    if (!LayerSelected(layers, layer)) continue;
    Scene.originX[layer] = args.integer(1);
    Scene.originY[layer] = args.integer(2);
  }
  return 1;
}

// The sort key: the sum of y along the chain to the root (flag bit 0), then
// shifted up with sort_key below it (flag bit 1); 32-bit, as scripts count.
int32_t SortKey(const SpriteRecord &s, uint32_t flags) {
  uint32_t key = 0;
  if ((flags & 1) != 0) {
    int steps = 0;
    for (const SpriteRecord *p = &s; p != nullptr && steps < kSpriteCount; p = FindSprite(p->parent), steps++)
      key += static_cast<uint32_t>(WholePixels(p->y, p->shift));
  }
  if ((flags & 2) != 0) key = (key << 16) + static_cast<uint32_t>(s.sortKey);
  return static_cast<int32_t>(key);
}

// Ascending keys, equal keys in their old order (a stable sort orders them
// as moving the first strictly smaller one forward does).
uint32_t SpSort(BuiltinArgs args) {
  const uint32_t layers = args.word(0), flags = args.word(1);
  std::vector<std::pair<int32_t, SpriteRecord *>> order;
  for (int layer = 0; layer < kSpriteLayers; layer++) {
    if (!LayerSelected(layers, layer)) continue;
    order.clear();
    ForEachInLayer(layer, [&](SpriteRecord &s) { order.emplace_back(SortKey(s, flags), &s); });
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Scene.head[layer] = Scene.tail[layer] = 0;
    for (auto &[key, s] : order) AppendToLayer(*s, layer);
  }
  return 1;
}

uint32_t SpRect(BuiltinArgs args) {
  const SpriteRecord *s = FindSprite(args.word(0));
  const uint32_t out = args.word(1);
  if (s == nullptr || out == 0) return 0;
  // Measured on a copy: the record's box is what sp_draw last drew.
  SpriteRecord placed = *s;
  PlaceSprite(placed, Scene.originX, Scene.originY);
  return ArenaStore(out, placed.destination) ? 1 : 0;
}

const BuiltinBinding kBindings[] = {
    {BI_sp_flag, SpFlag},   {BI_sp_init, SpInit}, {BI_sp_setbg, SpSetbg}, {BI_sp_getbg, SpGetbg},
    {BI_sp_redraw, SpRedraw}, {BI_sp_set, SpSet},   {BI_sp_reset, SpReset}, {BI_sp_link, SpLink},
    {BI_sp_unlink, SpUnlink}, {BI_sp_bgorg, SpBgorg}, {BI_sp_org, SpOrg},   {BI_sp_sort, SpSort},
    {BI_sp_rect, SpRect},
};

}  // namespace

bool HasChildren(const SpriteRecord &s) { return ArrayOf(s).count != 0; }

std::vector<SpriteRecord *> Children(const SpriteRecord &s) {
  const ChildArray &a = ArrayOf(s);
  std::vector<SpriteRecord *> children;
  for (uint32_t i = 0; i < a.count; i++)
    if (SpriteRecord *c = FindSprite(ChildWords(a)[i]); c != nullptr) children.push_back(c);
  return children;
}

void UnlinkFromLayer(SpriteRecord &s) {
  SpriteRecord *previous = FindSprite(s.previous), *next = FindSprite(s.next);
  const uint32_t address = SpriteAddress(&s);
  for (int layer = 0; layer < kSpriteLayers; layer++) {
    if (Scene.head[layer] == address) Scene.head[layer] = s.next;
    if (Scene.tail[layer] == address) Scene.tail[layer] = s.previous;
  }
  if (previous != nullptr) previous->next = s.next;
  if (next != nullptr) next->previous = s.previous;
  s.previous = s.next = 0;
}

void JoinUpdate(const PlaneRect &r) { Scene.update = Union(Scene.update, r); }

Plane *BackgroundPlane() { return FindPlane(Scene.background); }

bool StartSprites() {
  if (!AllocateSpritePool() || !StartHitAreas()) return false;
  ResetScene();
  Scene.defaultFlags = kStartFlags;
  Scene.background = kNoBackground;
  Scene.backgroundX = Scene.backgroundY = 0;
  Scene.update = {};
  return true;
}

void EndSprites() {
  if (DummySpriteAddress() != 0) ReleaseAll();
  EndHitAreas();
  FreeSpritePool();
}

int32_t SpritesInUse() {
  if (DummySpriteAddress() == 0) return 0;
  int32_t n = 0;
  for (int i = 0; i < kSpriteCount; i++) n += SpriteAt(i)->type != kSpriteFree;
  return n;
}

void BindSpriteBuiltins() {
  BindBuiltins(kBindings);
  BindSpriteDrawBuiltins();
}
