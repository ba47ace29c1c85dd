// The view page on the screen: vpage, apage, update and setorg, and the
// conversion of the view page into the presented frame.
#include "graphics/display.h"

#include <algorithm>
#include <cstring>

#include "graphics/frame_rows.h"
#include "graphics/graphics.h"
#include "graphics/image_files.h"
#include "graphics/palette.h"
#include "graphics/parallel_rows.h"
#include "graphics/plane.h"
#include "platform/error_box.h"
#include "platform/host_file.h"
#include "platform/presentation.h"
#include "platform/text.h"
#include "vm/builtins.h"

namespace {

// Converts the part of the view page and shows it; the whole page when rect
// is null or the presentation lost its picture. Under the display lock.
void Upload(const PlaneRect *rect) {
  std::lock_guard lock(DisplayLock());
  const FramePixels frame = FrameMemory();
  const Plane *plane = FindPlane(ViewPage());
  if (frame.first == nullptr || plane == nullptr) return;
  const PlaneRect whole{0, 0, plane->width, plane->height};
  PlaneRect part = TakeFullRefresh() || rect == nullptr ? whole : Intersect(whole, *rect);
  part = Intersect(part, {0, 0, Screen.width, Screen.height});
  if (Empty(part)) return;
  const int32_t width = part.right - part.left;
  const int32_t bytes = plane->BytesPerPixel();
  const FrameRows rows(plane->bitCount);
  ForEachRow(part.bottom - part.top, width, [&](int32_t row) {
    const int32_t y = part.top + row;
    rows.Convert(plane->Row(y) + static_cast<size_t>(part.left) * bytes, frame.Row(y) + part.left, width);
  });
  PresentFrame();
}

uint32_t Update(BuiltinArgs args) {
  PlaneRect rect;
  const uint32_t address = args.word(0);
  if (address != 0) {
    if (!ArenaLoad(address, &rect)) return 0;
    if (Empty(Intersect(rect, {0, 0, Screen.width, Screen.height}))) return 0;
  }
  Upload(address != 0 ? &rect : nullptr);
  return 1;
}

// vpage and apage: 1; 0 for an empty slot (negative numbers name none), and
// with the message for a number past the last slot.
template <void (*Set)(int32_t), const char *Name>
uint32_t Page(BuiltinArgs args) {
  const int32_t number = args.integer(0);
  if (number >= kPlaneSlots) {
    ErrorBox(1, "%s%s", Name, Cp932(" : パラメータが範囲外です。"));
    return 0;
  }
  if (FindPlane(number) == nullptr) return 0;
  Set(number);
  return 1;
}

constexpr char kSetViewPage[] = "SetViewPage";
constexpr char kSetActivePage[] = "SetActivePage";

// Nothing reads the origin it sets.
uint32_t Setorg(BuiltinArgs) { return 1; }

const BuiltinBinding kBindings[] = {
    {BI_setorg, Setorg},
    {BI_vpage, Page<SetViewPage, kSetViewPage>},
    {BI_apage, Page<SetActivePage, kSetActivePage>},
    {BI_update, Update},
};

}  // namespace

void RepaintPalettedView() {
  const Plane *plane = FindPlane(ViewPage());
  if (plane != nullptr && plane->bitCount == 8) Upload(nullptr);
}

bool SaveScreenshot(const std::string &path) {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  if (!CopyFrame(&pixels, &width, &height)) return false;
  std::unique_ptr<Plane> plane = AllocatePlane(width, height, 24, 0);
  if (plane == nullptr) return false;
  for (int32_t y = 0; y < height; y++) {
    uint8_t *row = plane->Row(y);
    for (int32_t x = 0; x < width; x++) std::memcpy(row + x * 3, &pixels[static_cast<size_t>(y) * width + x], 3);
  }
  std::vector<uint8_t> png;
  if (!EncodeImage(*plane, nullptr, ImageFormat::Png, &png)) return false;
  return ReplaceFile(path, png.data(), png.size());
}

void BindDisplayBuiltins() { BindBuiltins(kBindings); }
