// The graphics subsystem as the host sees it: start-up, shutdown and the
// built-ins. Each family binds its own rows.
#pragma once

#include <cstdint>

// The virtual screen the game's configuration asks for, and whether wide
// loops split their rows among threads (MultiThreading). The host sets it at
// start-up, before StartGraphics; tests set it directly.
struct ScreenSettings {
  int32_t width = 1280, height = 720, depth = 24;
  bool multiThreading = true;
};
extern ScreenSettings Screen;

// Builds the tables and palettes and creates plane 0, the screen page, from
// Screen's size and depth; false when it cannot be created.
bool StartGraphics();
// Frees every plane, the two pages included.
void EndGraphics();

void BindPlaneBuiltins();    // palettes, planes, getpixel, HSV
void BindImageBuiltins();    // gload, gsave
void BindKernelBuiltins();   // gcopy, gblit, gblita
void BindDrawingBuiltins();  // gclear, gfill, gline, gpoly, dload, dcopy
void BindImageFilterBuiltins();  // freemap, smooth, rotate, tiled, scroll
void BindToneFilterBuiltins();   // noise, slice, gradation, mosaic, monotone, blur, fire

void BindGraphicsBuiltins();
