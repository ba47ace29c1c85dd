// Start-up and shutdown of the graphics subsystem.
#include "graphics/graphics.h"

#include "graphics/blend_tables.h"
#include "graphics/dirty_rects.h"
#include "graphics/display.h"
#include "graphics/effects.h"
#include "graphics/fonts.h"
#include "graphics/hit_areas.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "graphics/render3d.h"
#include "graphics/sprites.h"

ScreenSettings Screen;

// The existing planes are released before the palettes and pages are reset, so a repeated start
// begins from empty slots. Screen must hold its final size and depth before this call. If plane 0
// cannot be created, it returns false before fonts and sprites are started.
bool StartGraphics() {
  BuildBlendTables();
  ReleaseAllPlanes();
  ResetPalettes();
  SetViewPage(0);
  SetActivePage(0);
  // Pixels start zeroed: the screen is cleared to colour 0.
  auto screen = CreatePlane(Screen.width, Screen.height, Screen.depth);
  if (screen == nullptr) return false;
  PlacePlane(0, std::move(screen));
  ResetFonts();
  return StartSprites();
}

// The planes, both pages included, are released last, after effects, 3D state, fonts and sprites.
void EndGraphics() {
  FreeAllEffects();
  FreeRender3d();
  ReleaseFonts();
  EndSprites();
  ReleaseAllPlanes();
}

void BindGraphicsBuiltins() {
  BindPlaneBuiltins();
  BindImageBuiltins();
  BindKernelBuiltins();
  BindDrawingBuiltins();
  BindDisplayBuiltins();
  BindSpriteBuiltins();
  BindHitAreaBuiltins();
  BindDirtyRectBuiltins();
  BindFontBuiltins();
  BindTextBuiltins();
  BindImageFilterBuiltins();
  BindToneFilterBuiltins();
  BindEffectBuiltins();
  BindRender3dBuiltins();
}
