// Image files: BMP, PNG and JPEG loaded into plane slots and saved from them,
// and the gload and gsave built-ins.
//
// The format is chosen by the last four characters of the name, in any case:
// ".png", ".jpg", and BMP for everything else (".jpeg" too).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "graphics/plane.h"

struct ExpFile;

enum class ImageFormat { Bmp, Png, Jpeg };

ImageFormat ImageFormatOf(std::string_view path);

// The image in an open file as a new plane, without touching the slot table;
// null when it cannot be read (no message). BMP is read from the file's
// current position, PNG and JPEG from its start.
std::unique_ptr<Plane> ReadImage(ExpFile &file, ImageFormat format);

// The bytes of a file holding the part of the plane inside rect (the whole
// plane for null); false for an empty part or a plane the format cannot take.
bool EncodeImage(const Plane &plane, const PlaneRect *rect, ImageFormat format, std::vector<uint8_t> *out);

// The slot argument as galloc takes it, then the file (CP932 name) into that
// slot. False on failure, which leaves the slot empty; the error box says why
// unless the failure was finding a free slot.
bool LoadPlane(uint32_t slotArgument, std::string_view path);

// Writes the part of plane `number` inside rect (null: all of it) to the
// file, replacing it whole or not at all. False for a missing plane (no
// message) or any failure to write (reported).
bool SavePlane(std::string_view path, int32_t number, const PlaneRect *rect);
