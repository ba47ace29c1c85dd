// The plane table and the life of a plane.
#include "graphics/plane.h"

#include <cstring>

#include "graphics/palette.h"
#include "platform/error_box.h"
#include "platform/text.h"

int32_t ColorMapping = 0;

namespace {

// Owns its plane; attached is the slot of the mask plane, -1 for none.
struct PlaneSlot {
  std::unique_ptr<Plane> plane;
  int32_t attached = -1;
};

PlaneSlot g_slots[kPlaneSlots];
int32_t g_viewPage = 0;
int32_t g_activePage = 0;

// The unsigned cast turns negatives into huge values, so one comparison also rejects -1.
bool InTable(int32_t number) { return static_cast<uint32_t>(number) < kPlaneSlots; }

// Planes larger than this cannot be justified by any screen or image; it also
// keeps pitch * height far from 32-bit overflow.
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 30;

// Only 1, 4 and 8-bit planes get colours. Entry order is blue, green, red, so in the
// sixteen-colour set i = 12 is bright red (255) and i = 7 a grey of 128.
void DefaultColors(ColorEntry *table, int32_t bitCount) {
  switch (bitCount) {
    case 1:
      table[0] = {0, 0, 0, 0};
      table[1] = {255, 255, 255, 0};
      break;
    case 4:
      // The sixteen colours of the classic display: dark and bright halves.
      for (int i = 0; i < 16; ++i) {
        const uint8_t level = (i & 8) != 0 ? 255 : 128;
        table[i] = {static_cast<uint8_t>((i & 1) != 0 ? level : 0), static_cast<uint8_t>((i & 2) != 0 ? level : 0),
                    static_cast<uint8_t>((i & 4) != 0 ? level : 0), 0};
      }
      break;
    case 8:
      for (int i = 0; i < 256; ++i) table[i] = ThreeThreeTwoEntry(i);
      break;
  }
}

void WriteHeader(uint8_t *header, const Plane &plane) {
  // Ten words in the standard bitmap info header layout: size, width, height, one colour plane in
  // the low half with the bit count in the high half, no compression, image bytes, zero
  // resolution, then colours used and important.
  const int32_t words[10] = {static_cast<int32_t>(kBitmapHeaderSize), plane.width, plane.height,
                             1 | plane.bitCount << 16, 0, plane.height * plane.pitch, 0, 0, plane.colors,
                             plane.colors};
  std::memcpy(header, words, sizeof words);
}

}  // namespace

Plane::~Plane() {
  ArenaFree(bits);
  ArenaFree(info);
}

uint8_t *Plane::PixelAddress(int32_t x, int32_t y) const {
  // Unsigned compares also reject negative coordinates. Below 8 bits the address is the byte that
  // holds the pixel: at 4 bits, x = 5 is byte 20 / 8 = 2.
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) || static_cast<uint32_t>(y) >= static_cast<uint32_t>(height))
    return nullptr;
  return Row(y) + (static_cast<uint64_t>(x) * static_cast<uint32_t>(bitCount)) / 8;
}

std::unique_ptr<Plane> AllocatePlane(int32_t width, int32_t height, int32_t bitCount, uint32_t colors) {
  if (width <= 0 || height <= 0 || bitCount <= 0 || bitCount > 32 || colors > 256) return nullptr;
  // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes.
  const uint64_t pitch = (static_cast<uint64_t>(width) * static_cast<uint32_t>(bitCount) + 31) / 32 * 4;
  const uint64_t bytes = pitch * static_cast<uint32_t>(height);
  if (bytes > kMaxPixelBytes) return nullptr;
  auto plane = std::make_unique<Plane>();
  plane->width = width;
  plane->height = height;
  plane->bitCount = bitCount;
  plane->pitch = static_cast<int32_t>(pitch);
  plane->colors = static_cast<int32_t>(colors);
  plane->clip = {0, 0, width, height};
  plane->info = ArenaAlloc(kBitmapHeaderSize + 4 * colors, true, ArenaOwner::Host);
  plane->bits = ArenaAlloc(static_cast<uint32_t>(bytes), true, ArenaOwner::Host);
  // Returning null destroys the partly made plane, whose destructor hands both blocks to
  // ArenaFree.
  if (plane->info == 0 || plane->bits == 0) return nullptr;
  WriteHeader(plane->Header(), *plane);
  return plane;
}

std::unique_ptr<Plane> CreatePlane(int32_t width, int32_t height, int32_t bitCount) {
  // Depths above 8 get no colour table.
  const uint32_t colors = bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
  auto plane = AllocatePlane(width, height, bitCount, colors);
  if (plane == nullptr) {
    ErrorBox(1, "%s", Cp932("CreatePlane : 仮想画面の作成に失敗しました。"));
    return nullptr;
  }
  DefaultColors(reinterpret_cast<ColorEntry *>(plane->ColorTable()), bitCount);
  return plane;
}

Plane *FindPlane(int32_t number) { return InTable(number) ? g_slots[number].plane.get() : nullptr; }

Plane *FindMaskPlane(int32_t number) {
  return InTable(number) ? FindPlane(g_slots[number].attached) : nullptr;
}

void PlacePlane(int32_t number, std::unique_ptr<Plane> plane) {
  // A plane given with an out-of-range number is destroyed, and so is any plane it replaces.
  if (InTable(number)) g_slots[number].plane = std::move(plane);
}

bool FreePlane(int32_t number) {
  if (!InTable(number)) return false;
  // The view and active pages keep their planes but still lose their mask, and the call still
  // returns true.
  if (number != g_viewPage && number != g_activePage) g_slots[number].plane.reset();
  g_slots[number].attached = -1;
  return true;
}

void FreeAllPlanes() {
  for (int32_t i = 0; i < kPlaneSlots; ++i) FreePlane(i);
}

void ReleaseAllPlanes() {
  // Unlike FreeAllPlanes, this also empties the view and active pages.
  for (PlaneSlot &slot : g_slots) slot = PlaneSlot{};
}

bool AttachPlane(int32_t number, int32_t mask) {
  // The mask slot need not hold a plane yet; FindMaskPlane returns null until it does.
  if (!InTable(number) || !InTable(mask)) return false;
  g_slots[number].attached = mask;
  return true;
}

bool DetachPlane(int32_t number) {
  if (!InTable(number)) return false;
  g_slots[number].attached = -1;
  return true;
}

int32_t PrepareSlot(uint32_t argument) {
  if (argument < kPlaneSlots) {
    g_slots[argument].plane.reset();
    return static_cast<int32_t>(argument);
  }
  // Any other argument takes the highest empty slot, found by searching downwards, and passes it
  // to ArenaStore with the argument.
  int32_t slot = kPlaneSlots - 1;
  while (slot >= 0 && g_slots[slot].plane != nullptr) --slot;
  if (!ArenaStore(argument, slot)) return -1;
  return slot;
}

int32_t ViewPage() { return g_viewPage; }
void SetViewPage(int32_t number) { g_viewPage = number; }
int32_t ActivePage() { return g_activePage; }
void SetActivePage(int32_t number) { g_activePage = number; }
