// The three image formats, each a reader into a new plane and an encoder of
// a rectangle of a plane into the bytes of a file. image_files.cpp chooses
// between them; nothing else needs these directly.
//
// Readers report nothing: the caller names the file in its message. They
// allocate a plane only once the file has shown that it can fill it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/plane.h"

struct ExpFile;

// From the file's current position: a file header, or the bitmap header alone.
std::unique_ptr<Plane> ReadBmp(ExpFile &file);
// From the file's start.
std::unique_ptr<Plane> ReadPng(ExpFile &file);
std::unique_ptr<Plane> ReadJpeg(ExpFile &file);

// rect lies inside the plane and is not empty. False (out untouched or
// partly filled) when the plane cannot be written in the format.
bool EncodeBmp(const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out);
bool EncodePng(const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out);
bool EncodeJpeg(const Plane &plane, const PlaneRect &rect, std::vector<uint8_t> *out);

// The entry of a palette plane's colour table as 0x00RRGGBB; black past the
// table's end, since pixels of a file may name entries it does not have.
uint32_t TableColor(const Plane &plane, uint32_t index);
// The palette index of a 1-, 4- or 8-bit pixel.
uint32_t PixelIndex(const Plane &plane, const uint8_t *row, int32_t x);
