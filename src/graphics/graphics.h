// The graphics subsystem as the host sees it: start-up, shutdown and the
// built-ins. Each family binds its own rows.
#pragma once

// Builds the tables and palettes and creates plane 0, the screen page, from
// the configured Screen size and depth; false when it cannot be created.
bool StartGraphics();
// Frees every plane, the two pages included.
void EndGraphics();

void BindPlaneBuiltins();    // palettes, planes, getpixel, HSV
void BindImageBuiltins();    // gload, gsave
void BindKernelBuiltins();   // gcopy, gblit, gblita
void BindDrawingBuiltins();  // gclear, gfill, gline, gpoly, dload, dcopy

void BindGraphicsBuiltins();
