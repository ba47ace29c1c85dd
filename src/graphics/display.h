// The view page on the screen: vpage, apage, update and setorg convert the
// view page into the presented frame (platform/presentation.h).
#pragma once

#include <string>

void BindDisplayBuiltins();

// pal_change's repaint: an 8-bit view page is shown again through the new
// active palette.
void RepaintPalettedView();

// Writes the frame as last converted to a PNG file (host path); false when
// there is none or it cannot be written.
bool SaveScreenshot(const std::string &path);
