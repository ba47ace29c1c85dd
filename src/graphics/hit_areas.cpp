// Hit areas: the pool of records in script memory, the 32 group lists and
// the per-sprite bound lists threaded through them, and the scans behind
// hit_check, hit_rect and hit_point.
//
// Scripts can write every field of a record, links included, so a link is
// followed only to a record of the pool whose own link agrees: a group
// list's next must name a record whose previous is the one we came from, and
// a bound list may only pass through areas that name its sprite. Since
// previous is a single field, agreeing links can never close a cycle; the
// walks are bounded all the same. A link that disagrees ends the list there.
#include "graphics/hit_areas.h"

#include <cstring>

#include "graphics/sprite_geometry.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kRecordSize = sizeof(HitAreaRecord);
constexpr uint32_t kPoolSize = kRecordSize * kHitAreas;
// The groups' head records follow the pool: a head's next is its group's
// first area, whose previous therefore is never 0 while it is in the list.
constexpr uint32_t kBlockSize = kPoolSize + kRecordSize * kHitGroups;

uint32_t g_pool = 0;  // script address of record 0; 0 between sessions

HitAreaRecord *At(uint32_t address) { return reinterpret_cast<HitAreaRecord *>(ArenaBase + address); }

uint32_t AddressOf(const HitAreaRecord &h) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(&h) - ArenaBase);
}

HitAreaRecord &Head(int group) { return *At(g_pool + kPoolSize + kRecordSize * static_cast<uint32_t>(group)); }

// The record at address when it lies on a record boundary of the first
// `span` bytes of the block, else null.
HitAreaRecord *FindIn(uint32_t address, uint32_t span) {
  if (g_pool == 0 || address < g_pool) return nullptr;
  const uint32_t offset = address - g_pool;
  return offset < span && offset % kRecordSize == 0 ? At(address) : nullptr;
}

// An area of the pool (never a head).
HitAreaRecord *FindArea(uint32_t address) { return FindIn(address, kPoolSize); }

// The area after `from` in its group list; null at the end of the list or
// where the links disagree.
HitAreaRecord *Next(const HitAreaRecord &from) {
  HitAreaRecord *next = FindArea(from.next);
  return next != nullptr && next->previous == AddressOf(from) ? next : nullptr;
}

void Append(int group, HitAreaRecord &h) {
  HitAreaRecord *tail = &Head(group);
  for (int steps = 0; steps < kHitAreas; steps++) {
    HitAreaRecord *next = Next(*tail);
    if (next == nullptr) break;
    tail = next;
  }
  tail->next = AddressOf(h);
  h.previous = AddressOf(*tail);
  h.next = 0;
}

// Frees h. When its neighbours do not point back at it, h was not reachable
// from its head, and they are left alone.
void UnlinkFromGroup(HitAreaRecord &h) {
  if (h.previous == 0) return;
  HitAreaRecord *previous = FindIn(h.previous, kBlockSize);
  if (previous != nullptr && previous->next == AddressOf(h)) {
    HitAreaRecord *next = Next(h);
    previous->next = next != nullptr ? h.next : 0;
    if (next != nullptr) next->previous = h.previous;
  }
  h.previous = 0;
  h.next = 0;
}

void UnbindFromSprite(HitAreaRecord &h) {
  if (SpriteRecord *sprite = FindSprite(h.sprite)) {
    uint32_t *link = &sprite->hitAreas;
    for (int steps = 0; steps < kHitAreas; steps++) {
      HitAreaRecord *area = FindArea(*link);
      if (area == nullptr || area->sprite != h.sprite) break;
      if (area == &h) {
        *link = h.nextBound;
        break;
      }
      link = &area->nextBound;
    }
  }
  h.sprite = 0;
  h.nextBound = 0;
}

// hit_reset: an area that is not in a group is left as it is.
void ResetArea(HitAreaRecord &h) {
  if (h.previous == 0) return;
  UnlinkFromGroup(h);
  UnbindFromSprite(h);
}

// Screen rectangles are wider than 32 bits: a sprite chain's offsets add up.
struct Box {
  int64_t left, top, right, bottom;
};

bool Overlap(const Box &a, const Box &b) {
  return b.top < a.bottom && a.top < b.bottom && a.left < b.right && b.left < a.right;
}

// Where the area lies on the screen: its rect moved by the positions along
// its sprite's parent chain, in the whole pixels the sprites are drawn at.
// A parent that is not a sprite record ends the chain. False for an area
// bound to something that is not a sprite record.
bool Place(const HitAreaRecord &h, Box *box) {
  *box = {h.rect.left, h.rect.top, h.rect.right, h.rect.bottom};
  if (h.sprite == 0) return true;
  const SpriteRecord *s = FindSprite(h.sprite);
  if (s == nullptr) return false;
  int64_t x = 0, y = 0;
  for (int steps = 0; s != nullptr && steps < kSpriteCount; steps++) {
    x += int64_t{WholePixels(s->x, s->shift)} - s->anchorX;
    y += int64_t{WholePixels(s->y, s->shift)} - s->anchorY;
    s = FindSprite(s->parent);
  }
  *box = {box->left + x, box->top + y, box->right + x, box->bottom + y};
  return true;
}

// Whether a scan may return the area: active, and not bound to a sprite
// that is not shown.
bool Findable(const HitAreaRecord &h) {
  if (h.targets == 0) return false;
  if (h.sprite == 0) return true;
  const SpriteRecord *s = FindSprite(h.sprite);
  return s != nullptr && s->type == kSpriteShown;
}

// The address of the first findable area of the groups, other than self,
// whose place passes the test: groups from 0 upward, each in list order.
template <class Test>
uint32_t Scan(uint32_t groups, const HitAreaRecord *self, Test test) {
  if (g_pool == 0) return 0;
  for (int group = 0; group < kHitGroups; group++) {
    if ((groups >> group & 1) == 0) continue;
    const HitAreaRecord *area = &Head(group);
    for (int steps = 0; steps < kHitAreas; steps++) {
      area = Next(*area);
      if (area == nullptr) break;
      Box box;
      if (area != self && Findable(*area) && Place(*area, &box) && test(box)) return AddressOf(*area);
    }
  }
  return 0;
}

uint32_t HitInit(BuiltinArgs args) {
  ResetHitGroups(args.word(0));
  return 1;
}

// hit_set(group, targets, sprite, rect, value). A sprite argument that is
// not a sprite record is refused, as a group above 31 is.
uint32_t HitSet(BuiltinArgs args) {
  const uint32_t group = args.word(0), spriteAddress = args.word(2), rectAddress = args.word(3);
  SpriteRecord *sprite = FindSprite(spriteAddress);
  if (g_pool == 0 || group >= kHitGroups || (spriteAddress != 0 && sprite == nullptr)) return 0;
  PlaneRect rect;
  if (rectAddress != 0) {
    if (!ArenaLoad(rectAddress, &rect)) return 0;
  } else if (sprite != nullptr) {
    // Wrapping differences: a script's src may hold anything.
    rect.right =
        static_cast<int32_t>(static_cast<uint32_t>(sprite->src.right) - static_cast<uint32_t>(sprite->src.left));
    rect.bottom =
        static_cast<int32_t>(static_cast<uint32_t>(sprite->src.bottom) - static_cast<uint32_t>(sprite->src.top));
  }
  for (uint32_t address = g_pool; address < g_pool + kPoolSize; address += kRecordSize) {
    HitAreaRecord &h = *At(address);
    if (h.previous != 0) continue;
    h = HitAreaRecord{group, args.word(1), rect, spriteAddress, args.word(4), 0, 0, 0};
    Append(static_cast<int>(group), h);
    if (sprite != nullptr) {
      h.nextBound = sprite->hitAreas;
      sprite->hitAreas = address;
    }
    return address;
  }
  return 0;
}

uint32_t HitReset(BuiltinArgs args) {
  HitAreaRecord *h = FindArea(args.word(0));
  if (h == nullptr) return 0;
  ResetArea(*h);
  return 1;
}

uint32_t HitCheck(BuiltinArgs args) {
  const HitAreaRecord *h = FindArea(args.word(0));
  Box box;
  if (h == nullptr || h->targets == 0 || h->previous == 0 || !Place(*h, &box)) return 0;
  return Scan(h->targets, h, [&](const Box &other) { return Overlap(box, other); });
}

uint32_t HitRect(BuiltinArgs args) {
  PlaneRect r;
  if (args.word(0) == 0 || !ArenaLoad(args.word(0), &r)) return 0;
  const Box box{r.left, r.top, r.right, r.bottom};
  return Scan(args.word(1), nullptr, [&](const Box &other) { return Overlap(box, other); });
}

uint32_t HitPoint(BuiltinArgs args) {
  const int64_t x = args.integer(0), y = args.integer(1);
  return Scan(args.word(2), nullptr,
              [&](const Box &b) { return b.left <= x && x < b.right && b.top <= y && y < b.bottom; });
}

const BuiltinBinding kBindings[] = {
    {BI_hit_init, HitInit},   {BI_hit_set, HitSet},   {BI_hit_reset, HitReset},
    {BI_hit_check, HitCheck}, {BI_hit_rect, HitRect}, {BI_hit_point, HitPoint},
};

}  // namespace

bool StartHitAreas() {
  if (g_pool == 0) {
    g_pool = ArenaAlloc(kBlockSize, true, ArenaOwner::Host);
  } else {
    std::memset(ArenaBase + g_pool, 0, kBlockSize);
  }
  return g_pool != 0;
}

void EndHitAreas() {
  ArenaFree(g_pool);
  g_pool = 0;
}

void ResetHitGroups(uint32_t groups) {
  if (g_pool == 0) return;
  for (int group = 0; group < kHitGroups; group++) {
    if ((groups >> group & 1) == 0) continue;
    HitAreaRecord &head = Head(group);
    for (int steps = 0; steps < kHitAreas; steps++) {
      HitAreaRecord *first = Next(head);
      if (first == nullptr) break;
      ResetArea(*first);
    }
    head = HitAreaRecord{};  // whatever a script wrote into it
  }
}

void UnbindHitAreas(SpriteRecord &sprite) {
  const uint32_t self = SpriteAddress(&sprite);
  HitAreaRecord *area = FindArea(sprite.hitAreas);
  for (int steps = 0; steps < kHitAreas && area != nullptr && area->sprite == self; steps++) {
    HitAreaRecord *next = FindArea(area->nextBound);
    UnlinkFromGroup(*area);
    area->sprite = 0;
    area->nextBound = 0;
    area = next;
  }
  sprite.hitAreas = 0;
}

void BindHitAreaBuiltins() { BindBuiltins(kBindings); }
