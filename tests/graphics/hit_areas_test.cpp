// Hit areas: strict overlap and half-open points, the scan order and what
// scans skip, areas following sprite chains, the pool's limit, resets, and
// records that scripts broke by hand.
#include "graphics/hit_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "script_memory_test.h"

namespace {

// A 10 by 10 square at the origin, used wherever the place does not matter; the point (5, 5) lies
// inside it, so Point(5, 5) reaches every area set with it.
constexpr PlaneRect kSquare{0, 0, 10, 10};

// The record's offset from ArenaBase, the form in which records link to each other and builtins
// return them; it is the inverse of Area.
uint32_t AddressOfArea(const HitAreaRecord &h) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(&h) - ArenaBase);
}

class HitAreaTest : public ScriptMemoryTest {
 protected:
  // The sprite pool is allocated before hit areas start, and TearDown undoes both in the opposite
  // order before the base class runs.
  void SetUp() override {
    ASSERT_TRUE(AllocateSpritePool());
    ASSERT_TRUE(StartHitAreas());
    BindHitAreaBuiltins();
  }
  void TearDown() override {
    EndHitAreas();
    FreeSpritePool();
    ScriptMemoryTest::TearDown();
  }

  // Builtins take a RECT by arena address, so the rectangle is copied into a fresh block and that
  // address is passed.
  uint32_t Rect(const PlaneRect &r) {
    const uint32_t block = Filled(sizeof r);
    ArenaStore(block, r);
    return block;
  }
  // Arguments go to hit_set as group, targets mask, sprite address (0 for none), RECT address and
  // value; the tests read 0 as a refusal and anything else as the record's address.
  uint32_t Set(uint32_t group, uint32_t targets, uint32_t sprite, const PlaneRect &r, uint32_t value = 0) {
    return CallBuiltin(BI_hit_set, {group, targets, sprite, Rect(r), value});
  }
  // Bit n of groups selects group n, so the default of all ones searches every group and 1 << 3
  // searches group 3 alone.
  uint32_t RectHit(const PlaneRect &r, uint32_t groups = ~0u) { return CallBuiltin(BI_hit_rect, {Rect(r), groups}); }
  // Negative coordinates reach the builtin as the same bits in an unsigned word.
  static uint32_t Point(int32_t x, int32_t y, uint32_t groups = ~0u) {
    return CallBuiltin(BI_hit_point, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), groups});
  }
  static uint32_t Check(uint32_t area) { return CallBuiltin(BI_hit_check, {area}); }
  static uint32_t Reset(uint32_t area) { return CallBuiltin(BI_hit_reset, {area}); }
  static uint32_t Init(uint32_t groups) { return CallBuiltin(BI_hit_init, {groups}); }

  // A view of the record in place, so writes through it change the area just as a script writing
  // that memory would.
  static HitAreaRecord &Area(uint32_t address) { return *reinterpret_cast<HitAreaRecord *>(ArenaBase + address); }
  // Sprite record i as a script leaves it: shown or hidden, at (x, y).
  static SpriteRecord &Sprite(int i, uint8_t type, int32_t x = 0, int32_t y = 0) {
    SpriteRecord &s = *SpriteAt(i);
    s = SpriteRecord{};
    s.type = type;
    s.x = x;
    s.y = y;
    // With these scale fields at 0x10000, a bound area keeps its source rectangle's size, as the
    // placement test checks.
    s.scaleX = s.scaleY = s.totalScaleX = s.totalScaleY = 0x10000;
    return s;
  }
  // The areas bound to s, following its list.
  static std::vector<uint32_t> Bound(const SpriteRecord &s) {
    std::vector<uint32_t> areas;
    // The walk stops after eight entries, so a bound list that loops back on itself still ends.
    for (uint32_t a = s.hitAreas; a != 0 && areas.size() < 8; a = Area(a).nextBound) areas.push_back(a);
    return areas;
  }
};

TEST_F(HitAreaTest, OverlapIsStrictAndPointsAreHalfOpen) {
  // Group 0, targets mask 1 so it also searches group 0, and value 77 kept in the record.
  const uint32_t a = Set(0, 1, 0, {10, 10, 20, 20}, 77);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Area(a).value, 77u);
  const struct {
    PlaneRect r;
    bool hits;
  } rects[] = {{{20, 10, 30, 20}, false}, {{0, 10, 10, 20}, false}, {{10, 20, 20, 30}, false}, {{10, 0, 20, 10}, false},
               {{0, 0, 10, 10}, false},   {{19, 19, 21, 21}, true}, {{0, 0, 100, 100}, true},  {{12, 0, 13, 11}, true}};
  // Rectangles that only share an edge or a corner with a miss; any that cover at least one of its
  // pixels, such as 19..21, hit.
  for (const auto &c : rects) {
    SCOPED_TRACE(testing::Message() << c.r.left << ',' << c.r.top << ',' << c.r.right << ',' << c.r.bottom);
    EXPECT_EQ(RectHit(c.r), c.hits ? a : 0u);
  }
  const struct {
    int32_t x, y;
    bool hits;
  } points[] = {{10, 10, true}, {19, 19, true}, {20, 15, false}, {15, 20, false}, {9, 15, false}, {15, 9, false}};
  // x and y from 10 through 19 hit; 20 misses on the right and bottom, 9 on the left and top.
  for (const auto &c : points) {
    SCOPED_TRACE(testing::Message() << c.x << ',' << c.y);
    EXPECT_EQ(Point(c.x, c.y), c.hits ? a : 0u);
  }

  // hit_check between two areas, the second moved in place by the script.
  const uint32_t b = Set(0, 1, 0, {20, 10, 30, 20});
  // b shares only x = 20 with a, so neither finds the other; Check reads each rectangle from its
  // record, so moving b's left edge to 19 makes them overlap by one column.
  EXPECT_EQ(Check(a), 0u);
  EXPECT_EQ(Check(b), 0u);
  Area(b).rect.left = 19;
  EXPECT_EQ(Check(a), b);
  EXPECT_EQ(Check(b), a);
}

TEST_F(HitAreaTest, ScansGroupsUpwardThenListOrderSkippingInactiveAreas) {
  // Group 0 holds only the area with targets 0, group 1 holds first and then second, and group 3
  // holds late; first searches groups 1 and 3.
  const uint32_t late = Set(3, 1, 0, kSquare);
  const uint32_t first = Set(1, 1 << 1 | 1 << 3, 0, kSquare);
  const uint32_t second = Set(1, 1, 0, kSquare);
  const uint32_t inactive = Set(0, 0, 0, kSquare);
  // The upward scan skips group 0's inactive area and stops at the front of group 1's list.
  EXPECT_EQ(Point(5, 5), first);
  // Limited to group 3's bit, the scan reaches late even though first would match earlier.
  EXPECT_EQ(Point(5, 5, 1 << 3), late);
  EXPECT_EQ(Point(5, 5, 1 << 0), 0u);  // targets 0: never found
  EXPECT_EQ(Check(inactive), 0u);      // nor finding
  EXPECT_EQ(Check(first), second);     // itself skipped
  EXPECT_EQ(Check(second), 0u);        // targets group 0, where only the inactive area lies

  Area(first).targets = 0;  // made inactive in place
  // Targets is read on every scan, so clearing it in place drops first from the results at once,
  // and its own check searches nothing.
  EXPECT_EQ(Point(5, 5), second);
  EXPECT_EQ(Check(first), 0u);
  Area(first).targets = 1;

  // A freed record is the next one handed out, and joins the end of its list.
  EXPECT_EQ(Reset(first), 1u);
  // A freed record is marked by previous 0, the same mark that hit_init leaves.
  EXPECT_EQ(Area(first).previous, 0u);
  EXPECT_EQ(Check(first), 0u);  // no longer in a group
  EXPECT_EQ(Reset(first), 1u);  // left as it is
  EXPECT_EQ(Point(5, 5), second);
  // The freed record comes back for the next hit_set but is placed after second, so the point
  // keeps finding second until second is reset.
  EXPECT_EQ(Set(1, 1, 0, kSquare), first);
  EXPECT_EQ(Point(5, 5), second);
  EXPECT_EQ(Reset(second), 1u);
  EXPECT_EQ(Point(5, 5), first);
}

TEST_F(HitAreaTest, BoundAreasFollowTheParentChainAndHideWithTheirSprite) {
  // With shift 4, the stored position 100 << 4, 50 << 4 counts as (100, 50); the child's shift
  // stays 0.
  SpriteRecord &parent = Sprite(0, kSpriteShown, 100 << 4, 50 << 4);
  parent.shift = 4;
  parent.anchorX = 10;
  parent.anchorY = 5;
  SpriteRecord &child = Sprite(1, kSpriteShown, 20, 30);
  child.anchorX = 2;
  child.anchorY = 3;
  child.parent = SpriteAddress(&parent);
  // The source rectangle gives an area 8 wide and 6 high.
  child.src = {5, 5, 13, 11};

  // No RECT: the source rectangle's size, at (100 - 10 + 20 - 2, 50 - 5 + 30 - 3).
  const uint32_t h = CallBuiltin(BI_hit_set, {0, 1, SpriteAddress(&child), 0, 0});
  ASSERT_NE(h, 0u);
  // The new area heads the child's bound list.
  EXPECT_EQ(child.hitAreas, h);
  const PlaneRect placed{108, 72, 116, 78};
  // The top-left pixel and the one inside the bottom-right corner hit; one step past the right
  // edge or before the left edge misses.
  EXPECT_EQ(Point(placed.left, placed.top), h);
  EXPECT_EQ(Point(placed.right - 1, placed.bottom - 1), h);
  EXPECT_EQ(Point(placed.right, placed.top), 0u);
  EXPECT_EQ(Point(placed.left - 1, placed.top), 0u);

  // Moving the parent moves the area by as much, whatever the parent's
  // scale and angle.
  const struct {
    int32_t scale;
    int16_t angle;
  } transforms[] = {{0x10000, 0}, {0x30000, 512}, {0x8000, 1000}};
  int32_t dx = 0, dy = 0;
  // Each pass moves the parent by 7 and -3 pixels in its shifted units and expects the area's
  // top-left to follow the running totals dx and dy exactly.
  for (const auto &t : transforms) {
    SCOPED_TRACE(t.angle);
    parent.scaleX = parent.scaleY = parent.totalScaleX = parent.totalScaleY = t.scale;
    parent.angle = parent.totalAngle = t.angle;
    dx += 7, dy -= 3;
    parent.x += 7 << 4;
    parent.y -= 3 << 4;
    EXPECT_EQ(Point(placed.left + dx, placed.top + dy), h);
    EXPECT_EQ(Point(placed.left + dx - 1, placed.top + dy), 0u);
    EXPECT_EQ(Point(placed.left + dx, placed.top + dy - 1), 0u);
  }

  // A hidden sprite's areas are never found; the area that looks stays free.
  const uint32_t probe = Set(4, 1, 0, {placed.left + dx, placed.top + dy, placed.left + dx + 1, placed.top + dy + 1});
  EXPECT_EQ(Check(probe), h);
  child.type = kSpriteHidden;
  EXPECT_EQ(Check(probe), 0u);
  // With h skipped while its sprite is hidden, the upward scan passes group 0 and finds probe in
  // group 4.
  EXPECT_EQ(Point(placed.left + dx, placed.top + dy), probe);
  child.type = kSpriteShown;
  EXPECT_EQ(Point(placed.left + dx, placed.top + dy), h);
}

TEST_F(HitAreaTest, RefusesBadArguments) {
  SpriteRecord &s = Sprite(3, kSpriteShown);
  const uint32_t sprite = SpriteAddress(&s);
  // Group 32, the dummy sprite's address, a sprite address four bytes off and a RECT at address 8
  // are all refused, and none binds anything to s.
  EXPECT_EQ(Set(32, 1, 0, kSquare), 0u);
  EXPECT_EQ(Set(0, 1, DummySpriteAddress(), kSquare), 0u);
  EXPECT_EQ(Set(0, 1, sprite + 4, kSquare), 0u);
  EXPECT_EQ(CallBuiltin(BI_hit_set, {0, 1, 0, 8, 0}), 0u);  // an unreadable RECT
  EXPECT_EQ(s.hitAreas, 0u);

  // With neither sprite nor RECT, the area keeps an all-zero rectangle.
  const uint32_t bare = CallBuiltin(BI_hit_set, {2, 1, 0, 0, 0});
  ASSERT_NE(bare, 0u);
  const PlaneRect r = Area(bare).rect;
  EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}), std::vector<int32_t>(4, 0));

  // No record, a misaligned record address, a sprite's address and address 8 all give 0.
  for (uint32_t wild : {0u, bare + 4, sprite, 8u}) {
    SCOPED_TRACE(wild);
    EXPECT_EQ(Reset(wild), 0u);
    EXPECT_EQ(Check(wild), 0u);
  }
  EXPECT_EQ(CallBuiltin(BI_hit_rect, {0, ~0u}), 0u);
  // bare is still listed, so none of the refused resets freed it.
  EXPECT_NE(Area(bare).previous, 0u);
}

TEST_F(HitAreaTest, PoolHolds1024AreasAndResetsFreeThem) {
  std::vector<uint32_t> areas;
  // Areas go round-robin over the groups; every record must be distinct and non-zero, and one more
  // is refused.
  for (uint32_t i = 0; i < kHitAreas; i++) areas.push_back(Set(i % kHitGroups, 1, 0, kSquare));
  EXPECT_EQ(std::set<uint32_t>(areas.begin(), areas.end()).size(), size_t{kHitAreas});
  EXPECT_EQ(std::count(areas.begin(), areas.end(), 0u), 0);
  EXPECT_EQ(Set(0, 1, 0, kSquare), 0u);

  EXPECT_EQ(Reset(areas[500]), 1u);
  // A freed record is reused even for another group.
  EXPECT_EQ(Set(7, 1, 0, kSquare), areas[500]);

  // hit_init empties only the groups it names.
  EXPECT_EQ(Point(5, 5), areas[0]);
  EXPECT_EQ(Init(1 << 0 | 1 << 2), 1u);
  for (uint32_t i = 0; i < kHitAreas; i++) {
    const bool emptied = i % kHitGroups == 0 || i % kHitGroups == 2;
    // hit_init marks every record of groups 0 and 2 with previous 0 and leaves the other groups'
    // records listed.
    ASSERT_EQ(Area(areas[i]).previous == 0, emptied) << i;
  }
  // Group 0 is now empty, so the first hit is group 1's head, areas[1].
  EXPECT_EQ(Point(5, 5), areas[1]);
  EXPECT_EQ(Point(5, 5, 1 << 2), 0u);

  EXPECT_EQ(Init(~0u), 1u);
  EXPECT_EQ(Point(5, 5), 0u);
  // After a full init the whole pool can be handed out again, and the first two records given out
  // are areas[0] and areas[1].
  for (uint32_t i = 0; i < kHitAreas; i++) ASSERT_NE(Set(i % 3, 1, 0, kSquare), 0u) << i;
  EXPECT_EQ(Point(5, 5), areas[0]);
  EXPECT_EQ(Point(5, 5, 1 << 1), areas[1]);
}

TEST_F(HitAreaTest, ReleasingASpriteFreesItsAreasAndKeepsTheGroupsWhole) {
  SpriteRecord &s = Sprite(0, kSpriteShown);
  SpriteRecord &other = Sprite(1, kSpriteShown);
  const uint32_t a = Set(0, 1, SpriteAddress(&s), kSquare);
  const uint32_t b = Set(0, 1, SpriteAddress(&other), kSquare);
  const uint32_t c = Set(0, 1, SpriteAddress(&s), kSquare);
  const uint32_t d = Set(0, 1, SpriteAddress(&s), kSquare);
  // New bound areas join the front of the sprite's list, so it runs newest first.
  EXPECT_EQ(Bound(s), std::vector<uint32_t>({d, c, a}));

  // Resetting c unlinks it from the middle of s's list and clears its sprite.
  EXPECT_EQ(Reset(c), 1u);
  EXPECT_EQ(Bound(s), std::vector<uint32_t>({d, a}));
  EXPECT_EQ(Area(c).sprite, 0u);

  // Every area on s's list is freed and the list emptied, while b, bound to other in the same
  // group, stays listed and found.
  UnbindHitAreas(s);
  EXPECT_EQ(s.hitAreas, 0u);
  for (uint32_t freed : {a, d}) {
    EXPECT_EQ(Area(freed).previous, 0u);
    EXPECT_EQ(Area(freed).sprite, 0u);
  }
  EXPECT_EQ(Bound(other), std::vector<uint32_t>({b}));
  EXPECT_EQ(Point(5, 5), b);

  // a is the record handed out next, now unbound and listed after b.
  EXPECT_EQ(Set(0, 1, 0, kSquare), a);
  EXPECT_EQ(Point(5, 5), b);
  // Resetting b also unlinks it from other's bound list, which leaves a as the hit.
  EXPECT_EQ(Reset(b), 1u);
  EXPECT_EQ(other.hitAreas, 0u);
  EXPECT_EQ(Point(5, 5), a);
}

// Each case breaks a scene of three areas in group 0 (a and c bound to
// sprite 0, b free) by hand. Every built-in must still return, write
// nothing outside the records, and leave hit_init able to start over.
TEST_F(HitAreaTest, BrokenRecordsNeitherCrashNorHang) {
  // Broken links point into these 64 bytes; they must be unchanged after each case, so no builtin
  // wrote through a link.
  const uint32_t guard = Filled(64, 'g');
  // References to the sprites and records, so each case can damage them where they lie.
  struct Scene {
    SpriteRecord &s0, &s1;
    HitAreaRecord &a, &b, &c;
    uint32_t guard;
  };
  const struct {
    const char *name;
    std::function<void(Scene &)> breakIt;
  } cases[] = {
      {"list back to its first", [](Scene &x) { x.c.next = AddressOfArea(x.a); }},
      {"closed list cycle", [](Scene &x) { x.c.next = AddressOfArea(x.a), x.a.previous = AddressOfArea(x.c); }},
      {"self loop", [](Scene &x) { x.b.next = x.b.previous = AddressOfArea(x.b); }},
      {"links into plain memory",
       [](Scene &x) { x.b.previous = x.guard, x.a.next = x.guard + 4, x.c.nextBound = x.guard; }},
      {"links off the end of memory", [](Scene &x) { x.b.next = 0xfffffff0, x.a.previous = 0xffffffd4; }},
      {"links into the sprite pool",
       [](Scene &x) { x.a.next = SpriteAddress(&x.s1), x.c.previous = SpriteAddress(&x.s1); }},
      {"misaligned links", [](Scene &x) { x.a.next = AddressOfArea(x.b) + 4, x.b.previous = AddressOfArea(x.a) - 4; }},
      {"freed while listed", [](Scene &x) { x.b.previous = 0; }},
      {"wild bound sprites", [](Scene &x) { x.a.sprite = 0xdeadbeef, x.c.sprite = x.guard; }},
      {"bound list cycle", [](Scene &x) { x.a.nextBound = AddressOfArea(x.c); }},
      {"wild bound list", [](Scene &x) { x.s0.hitAreas = x.guard; }},
      {"parent cycle", [](Scene &x) { x.s0.parent = SpriteAddress(&x.s1), x.s1.parent = SpriteAddress(&x.s0); }},
      {"own parent", [](Scene &x) { x.s0.parent = SpriteAddress(&x.s0); }},
      {"wild parent", [](Scene &x) { x.s0.parent = 0xffffffff; }},
      {"shifts above 31", [](Scene &x) { x.s0.shift = 200, x.s1.shift = 32, x.s0.parent = SpriteAddress(&x.s1); }},
      {"extreme positions",
       [](Scene &x) {
         // Positions, anchors and the rectangle sit at the ends of the 32-bit range, so sums along
         // the parent chain pass what an int32_t holds.
         x.s0.x = INT32_MIN, x.s0.anchorX = INT32_MAX, x.s0.parent = SpriteAddress(&x.s1);
         x.s1.x = INT32_MIN, x.a.rect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts hit areas again and rebuilds the same scene in group 0 before breaking it.
    ASSERT_TRUE(StartHitAreas());
    SpriteRecord &s0 = Sprite(0, kSpriteShown), &s1 = Sprite(1, kSpriteShown);
    const uint32_t a = Set(0, 1, SpriteAddress(&s0), kSquare);
    const uint32_t b = Set(0, 1, 0, kSquare);
    const uint32_t c3 = Set(0, 1, SpriteAddress(&s0), kSquare);
    Scene scene{s0, s1, Area(a), Area(b), Area(c3), guard};
    c.breakIt(scene);

    // The results are ignored: what matters is that each call returns and the guard stays
    // untouched.
    Point(5, 5);
    RectHit(kSquare);
    for (uint32_t h : {a, b, c3}) Check(h);
    Reset(b);
    Set(0, 1, SpriteAddress(&s0), kSquare);
    UnbindHitAreas(s0);
    Reset(c3);
    Init(~0u);
    const std::vector<uint8_t> filler(64, 'g');
    EXPECT_EQ(std::memcmp(ArenaSpan(guard, 64), filler.data(), 64), 0);

    // After a full hit_init, a new area away from the scene must be handed out and found, so the
    // pool works again.
    const uint32_t fresh = Set(9, 1, 0, {1000, 1000, 1001, 1001});
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(Point(1000, 1000), fresh);
  }
}

}  // namespace
