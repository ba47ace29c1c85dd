// Sprites: partial redraws against a redraw from scratch over many random
// frames, hand-worked geometry of a parent and child, the redraw flags and
// the update rectangle, sorting, linking, and records a script wrote wild.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/kernels.h"
#include "graphics/plane.h"
#include "graphics/sprite_records.h"
#include "graphics/sprites.h"
#include "script_memory_test.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;
constexpr int32_t kBackground = 1, kFresh = 2, kFirstSource = 10, kSources = 6;

class SpriteTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    Screen = {kWidth, kHeight, 24, false};
    ASSERT_TRUE(StartGraphics());
    BindGraphicsBuiltins();
  }
  void TearDown() override {
    EndGraphics();
    ScriptMemoryTest::TearDown();
  }

  uint32_t Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const uint32_t r = Keep(ArenaAlloc(16, false));
    ArenaStore(r, PlaneRect{left, top, right, bottom});
    return r;
  }
  static PlaneRect ReadRect(uint32_t address) {
    PlaneRect r;
    ArenaLoad(address, &r);
    return r;
  }
  static SpriteRecord &At(uint32_t address) { return *reinterpret_cast<SpriteRecord *>(ArenaBase + address); }
  // sp_set with no blend mode.
  static uint32_t Set(int layer, int type, int32_t x, int32_t y, int32_t plane, uint32_t src = 0) {
    return CallBuiltin(BI_sp_set, {static_cast<uint32_t>(layer), static_cast<uint32_t>(type), static_cast<uint32_t>(x),
                                   static_cast<uint32_t>(y), static_cast<uint32_t>(plane), src, 0});
  }
  static Plane &Make(int32_t slot, int32_t width, int32_t height, int32_t bits) {
    PlacePlane(slot, CreatePlane(width, height, bits));
    return *FindPlane(slot);
  }
  static void Fill(Plane &plane, std::mt19937 &random) {
    for (int32_t y = 0; y < plane.height; y++)
      for (int32_t x = 0; x < plane.width * plane.BytesPerPixel(); x++) plane.Row(y)[x] = static_cast<uint8_t>(random());
  }
  static std::vector<uint8_t> Pixels(const Plane &plane) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < plane.height; y++)
      bytes.insert(bytes.end(), plane.Row(y), plane.Row(y) + plane.width * plane.BytesPerPixel());
    return bytes;
  }
};

// The strongest check of the redraw logic: whatever changes, the page after
// redrawing only what changed equals the page drawn from scratch.
TEST_F(SpriteTest, PartialRedrawsEqualARedrawFromScratch) {
  std::mt19937 random(20261214);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  Fill(Make(kBackground, kWidth + 40, kHeight + 30, 24), random);
  Make(kFresh, kWidth, kHeight, 24);
  for (int i = 0; i < kSources; i++) {
    Plane &p = Make(kFirstSource + i, pick(1, 24), pick(1, 24), i % 3 == 0 ? 24 : 32);
    Fill(p, random);
  }
  CallBuiltin(BI_sp_setbg, {kBackground});
  const uint32_t mode = Keep(ArenaAlloc(12, true));
  auto make = [&]() {
    const int32_t plane = kFirstSource + pick(0, kSources - 1);
    const Plane &p = *FindPlane(plane);
    const uint32_t src = pick(0, 3) == 0 ? Rect(pick(-4, 2), pick(-4, 2), pick(1, p.width + 4), pick(1, p.height + 4)) : 0;
    ArenaStore(mode, BlendMode{static_cast<uint8_t>(std::vector<int>{0, 5, 3}[pick(0, 2)]), 0,
                               static_cast<uint8_t>(pick(1, 255)), 0, 0, 0});
    CallBuiltin(BI_sp_flag, {pick(0, 1) == 0 ? 0u : 2u});
    const uint32_t s = CallBuiltin(BI_sp_set, {static_cast<uint32_t>(pick(0, 3)), 2, static_cast<uint32_t>(pick(-20, 170)),
                                               static_cast<uint32_t>(pick(-20, 130)), static_cast<uint32_t>(plane), src, mode});
    SpriteRecord &r = At(s);
    r.anchorX = pick(-3, 6);
    r.anchorY = pick(-3, 6);
    if (pick(0, 3) == 0) r.flags |= kSpriteFiltered;
    return s;
  };
  std::vector<uint32_t> sprites;
  for (int i = 0; i < 40; i++) sprites.push_back(make());
  for (int i = 0; i < 8; i++) CallBuiltin(BI_sp_link, {sprites[pick(0, 39)], sprites[pick(0, 39)]});

  // One random change, with the redraw bit a script sets after it.
  auto change = [&]() {
    const size_t which = static_cast<size_t>(pick(0, static_cast<int32_t>(sprites.size()) - 1));
    SpriteRecord &s = At(sprites[which]);
    switch (pick(0, 11)) {
      case 0:
      case 1:
        s.x += pick(-8, 8) << s.shift;
        s.y += pick(-8, 8) << s.shift;
        break;
      case 2:
        s.scaleX = pick(0x6000, 0x24000);
        s.scaleY = pick(0, 1) == 0 ? s.scaleX : pick(0x6000, 0x24000);
        break;
      case 3:
        s.angle = static_cast<int16_t>(pick(0, 2) == 0 ? 0 : pick(-3000, 3000));
        break;
      case 4:
        s.mirrorX = static_cast<uint8_t>(pick(0, 1));
        s.mirrorY = static_cast<uint8_t>(pick(0, 1));
        break;
      case 5: {
        // Positions keep their whole pixels when the fraction bits change.
        const uint8_t shift = static_cast<uint8_t>(pick(0, 2) == 0 ? pick(1, 4) : 0);
        s.x = ((s.x >> s.shift) << shift) + (shift != 0 ? pick(0, (1 << shift) - 1) : 0);
        s.y = ((s.y >> s.shift) << shift) + (shift != 0 ? pick(0, (1 << shift) - 1) : 0);
        s.shift = shift;
        break;
      }
      case 6:
        s.type = s.type == kSpriteShown ? kSpriteHidden : kSpriteShown;
        break;
      case 7:
        // The subtree goes too; new sprites take the places.
        CallBuiltin(BI_sp_reset, {sprites[which]});
        for (uint32_t &a : sprites)
          if ((At(a).flags & kSpriteReleased) != 0) a = make();
        return;
      case 8:
        if (pick(0, 1) == 0)
          CallBuiltin(BI_sp_link, {sprites[static_cast<size_t>(pick(0, static_cast<int32_t>(sprites.size()) - 1))],
                                   sprites[which]});
        else
          CallBuiltin(BI_sp_unlink, {sprites[which]});
        break;
      case 9: {
        const uint32_t layer = 1u << pick(0, 3);
        CallBuiltin(BI_sp_org, {layer, static_cast<uint32_t>(pick(-10, 10)), static_cast<uint32_t>(pick(-10, 10))});
        // Every layer: children elsewhere follow the layer's roots, and a
        // hidden root passes no redraw down.
        CallBuiltin(BI_sp_redraw, {~0u});
        return;
      }
      case 10:
        CallBuiltin(BI_sp_bgorg, {static_cast<uint32_t>(pick(0, 40)), static_cast<uint32_t>(pick(0, 30))});
        return;
      default:
        s.sortKey = pick(-5, 5);
        CallBuiltin(BI_sp_sort, {~0u, static_cast<uint32_t>(pick(1, 3))});
        CallBuiltin(BI_sp_redraw, {~0u});
        return;
    }
    s.flags |= kSpriteRedrawOnce;
  };

  const uint32_t out = Rect(0, 0, 0, 0);
  for (int frame = 0; frame < 300; frame++) {
    for (int n = pick(0, 4); n > 0; n--) change();
    ASSERT_EQ(CallBuiltin(BI_sp_draw, {~0u, out}), 1u);
    const std::vector<uint8_t> partial = Pixels(*FindPlane(0));
    SetActivePage(kFresh);
    CallBuiltin(BI_gclear, {kFresh, 0, 0x123456});
    CallBuiltin(BI_sp_redraw, {~0u});
    CallBuiltin(BI_sp_draw, {~0u, 0});
    SetActivePage(0);
    const std::vector<uint8_t> whole = Pixels(*FindPlane(kFresh));
    if (partial != whole) {
      size_t i = 0;
      while (partial[i] == whole[i]) i++;
      const size_t pixel = i / 3;
      FAIL() << "frame " << frame << ": pixel (" << pixel % kWidth << ", " << pixel / kWidth << ") differs";
    }
  }
}

// A parent turned a quarter and scaled by 2, its child scaled by a half,
// both anchored at their top-left corners; worked out by hand.
TEST_F(SpriteTest, AChildIsPlacedAlongItsParentsTurnAndScale) {
  Make(kFirstSource, 8, 4, 32);
  const uint32_t parent = Set(0, 2, 100, 50, kFirstSource), child = Set(0, 2, 10, 0, kFirstSource);
  At(parent).scaleX = At(parent).scaleY = 0x20000;
  At(parent).angle = 512;
  At(child).scaleX = At(child).scaleY = 0x8000;
  ASSERT_EQ(CallBuiltin(BI_sp_link, {parent, child}), 1u);
  const uint32_t rect = Rect(0, 0, 0, 0);
  CallBuiltin(BI_sp_rect, {parent, rect});
  EXPECT_EQ(ReadRect(rect).left, 96);
  EXPECT_EQ(ReadRect(rect).top, 38);
  CallBuiltin(BI_sp_draw, {~0u, 0});
  const SpriteRecord &p = At(parent), &c = At(child);
  struct Expected {
    const SpriteRecord &s;
    PlaneRect destination, box;
    int32_t scale;
  } const cases[] = {{p, {96, 38, 112, 46}, {100, 34, 108, 50}, 0x20000}, {c, {98, 24, 106, 28}, {100, 22, 104, 30}, 0x10000}};
  for (const Expected &e : cases) {
    EXPECT_EQ(std::memcmp(&e.s.destination, &e.destination, 16), 0)
        << e.s.destination.left << " " << e.s.destination.top << " " << e.s.destination.right << " " << e.s.destination.bottom;
    EXPECT_EQ(std::memcmp(&e.s.box, &e.box, 16), 0)
        << e.s.box.left << " " << e.s.box.top << " " << e.s.box.right << " " << e.s.box.bottom;
    EXPECT_EQ(e.s.totalScaleX, e.scale);
    EXPECT_EQ(e.s.totalAngle, 512);
  }
}

// Default flags redraw on every draw; after sp_flag(0) a sprite is drawn
// once, and a move repaints its old place and draws the new one.
TEST_F(SpriteTest, TheUpdateRectangleCoversWhatChanged) {
  Make(kFirstSource, 8, 8, 32);
  std::mt19937 random(1);
  Fill(Make(kBackground, kWidth, kHeight, 24), random);
  CallBuiltin(BI_sp_setbg, {kBackground});
  const uint32_t always = Set(0, 2, 10, 10, kFirstSource);
  EXPECT_EQ(CallBuiltin(BI_sp_flag, {0}), 2u);
  const uint32_t once = Set(0, 2, 50, 20, kFirstSource);
  const uint32_t out = Rect(0, 0, 0, 0);
  CallBuiltin(BI_sp_draw, {~0u, out});
  struct Step {
    const char *what;
    uint32_t sprite;  // moved to (x, y) with bit 0 set, or none
    int32_t x, y;
    PlaneRect expected;
  } const steps[] = {
      {"nothing moved: the always-redrawn sprite", 0, 0, 0, {10, 10, 18, 18}},
      {"the once sprite moved", once, 60, 40, {10, 10, 68, 48}},
      {"the always sprite moved", always, 0, 0, {0, 0, 18, 18}},
  };
  for (const Step &step : steps) {
    if (step.sprite != 0) {
      At(step.sprite).x = step.x;
      At(step.sprite).y = step.y;
      At(step.sprite).flags |= kSpriteRedrawOnce;
    }
    CallBuiltin(BI_sp_draw, {~0u, out});
    const PlaneRect r = ReadRect(out);
    EXPECT_TRUE(r.left == step.expected.left && r.top == step.expected.top && r.right == step.expected.right &&
                r.bottom == step.expected.bottom)
        << step.what << ": " << r.left << " " << r.top << " " << r.right << " " << r.bottom;
  }
  // The old place of the once sprite shows the background again.
  EXPECT_EQ(std::memcmp(FindPlane(0)->Row(20) + 50 * 3, FindPlane(kBackground)->Row(20) + 50 * 3, 8 * 3), 0);
}

// The drawing list in order, from a sprite of it.
std::vector<uint32_t> ListFrom(uint32_t address) {
  while (FindSprite(address) != nullptr && FindSprite(address)->previous != 0) address = FindSprite(address)->previous;
  std::vector<uint32_t> list;
  for (; FindSprite(address) != nullptr; address = FindSprite(address)->next) list.push_back(address);
  return list;
}

TEST_F(SpriteTest, SortingKeepsTheOrderOfEqualKeys) {
  Make(kFirstSource, 4, 4, 32);
  // y and sort_key of five sprites, made in this order.
  const int32_t ys[] = {30, 10, 30, 10, 20}, keys[] = {1, 2, 0, 2, 1};
  std::vector<uint32_t> s;
  for (int i = 0; i < 5; i++) {
    s.push_back(Set(0, 2, 0, ys[i], kFirstSource));
    At(s[i]).sortKey = keys[i];
  }
  struct Case {
    uint32_t flags;
    std::vector<int> order;
  } const cases[] = {{1, {1, 3, 4, 0, 2}}, {2, {2, 4, 0, 1, 3}}, {3, {1, 3, 4, 2, 0}}, {0, {1, 3, 4, 2, 0}}};
  for (const Case &c : cases) {
    CallBuiltin(BI_sp_sort, {1, c.flags});
    std::vector<uint32_t> expected;
    for (int i : c.order) expected.push_back(s[static_cast<size_t>(i)]);
    EXPECT_EQ(ListFrom(s[0]), expected) << "flags " << c.flags;
  }
}

TEST_F(SpriteTest, LinksThatMakeACycleAreRefused) {
  Make(kFirstSource, 4, 4, 32);
  const uint32_t a = Set(0, 2, 0, 0, kFirstSource), b = Set(1, 2, 0, 0, kFirstSource), c = Set(0, 2, 0, 0, kFirstSource);
  ASSERT_EQ(CallBuiltin(BI_sp_link, {a, b}), 1u);
  ASSERT_EQ(CallBuiltin(BI_sp_link, {b, c}), 1u);
  for (auto [parent, child] : {std::pair{a, a}, {c, a}, {b, a}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CallBuiltin(BI_sp_link, {parent, child}), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LinkSprite"), std::string::npos);
  }
  EXPECT_EQ(At(b).parent, a);
  EXPECT_EQ(At(a).childCount, 1u);
  // A child in its parent's layer follows it in the drawing list.
  EXPECT_EQ(CallBuiltin(BI_sp_link, {a, c}), 1u);
  EXPECT_EQ(At(a).next, c);
  EXPECT_EQ(At(b).childCount, 0u);
  // Releasing the parent releases its subtree, freed at the next draw.
  EXPECT_EQ(CallBuiltin(BI_sp_reset, {a}), 1u);
  EXPECT_EQ(SpritesInUse(), 3);
  CallBuiltin(BI_sp_draw, {~0u, 0});
  EXPECT_EQ(SpritesInUse(), 0);
}

// The dummy record for a refused sp_set takes writes harmlessly; records a
// script wrote wild are skipped or cut, and walks end.
TEST_F(SpriteTest, WildRecordsAreSurvived) {
  Make(kFirstSource, 8, 8, 32);
  const uint32_t dummy = Set(32, 2, 0, 0, kFirstSource);
  ASSERT_NE(dummy, 0u);
  EXPECT_EQ(FindSprite(dummy), nullptr);
  EXPECT_EQ(Set(0, 2, 0, 0, 1024), dummy);
  At(dummy).type = kSpriteShown;
  At(dummy).next = dummy;
  EXPECT_EQ(SpritesInUse(), 0);

  std::vector<uint32_t> s;
  for (int i = 0; i < 6; i++) s.push_back(Set(i % 2, 2, 10 * i, 10, kFirstSource));
  CallBuiltin(BI_sp_link, {s[0], s[1]});
  CallBuiltin(BI_sp_draw, {~0u, 0});
  At(s[0]).next = s[0];                    // a list that loops
  At(s[1]).parent = 0x12345678;            // a parent that is no record
  At(s[1]).children = 0x10;                // a child array in the null guard
  At(s[1]).childCount = 0x7FFFFFFF;
  At(s[2]).layer = 200;                    // no such layer
  At(s[2]).src = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  At(s[3]).planeNo = 999;                  // a freed plane
  At(s[3]).shift = 255;
  At(s[3]).scaleX = INT_MAX;
  At(s[4]).parent = s[5];                  // a cycle of parents
  At(s[5]).parent = s[4];
  At(s[4]).angle = 700;
  for (uint32_t a : s) At(a).flags |= kSpriteRedrawOnce;
  EXPECT_EQ(CallBuiltin(BI_sp_draw, {~0u, 0}), 1u);
  CallBuiltin(BI_sp_sort, {~0u, 3});
  CallBuiltin(BI_sp_redraw, {~0u});
  EXPECT_EQ(CallBuiltin(BI_sp_draw, {~0u, 0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_sp_reset, {s[4]}), 1u);
  EXPECT_EQ(CallBuiltin(BI_sp_init, {~0u}), 1u);
  EXPECT_EQ(SpritesInUse(), 0);
  EXPECT_NE(Set(0, 2, 0, 0, kFirstSource), dummy);
}

}  // namespace
