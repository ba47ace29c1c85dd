// Golden images: a plane compared bit for bit with a small PNG kept in the
// tests. TAMRIS_UPDATE_GOLDENS=1 writes the PNG from the plane instead.
#pragma once

#include <string>

struct Plane;

// Compares the plane's pixels, as 8-bit RGBA (alpha 255 for planes without
// one; 8-bit planes through their colour table, 16-bit widened c * 255 / 31),
// with TAMRIS_GOLDEN_DIR/NAME.png.
void ExpectPlaneMatchesGolden(const Plane &plane, const std::string &name);
