// The face our own UI draws with (the debug window, not the games): a
// Japanese-capable sans face found through fontconfig, rendered by FreeType
// with grey-scale anti-aliasing into 32-bit pixels. Without any face it still
// works: every text measures 0 and nothing is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

// Pixels as SDL_PIXELFORMAT_ARGB8888 words; pitch is in bytes, so a view of a
// rectangle inside a larger buffer is the same pointer arithmetic as a surface.
struct PixelView {
  uint32_t *pixels;
  int width;
  int height;
  int pitch;
};

class UiFont {
 public:
  explicit UiFont(int pixelSize);
  ~UiFont();
  UiFont(const UiFont &) = delete;
  UiFont &operator=(const UiFont &) = delete;

  bool HasFace() const;
  int Ascent() const;      // baseline below the top of a line
  int LineHeight() const;  // pixelSize when there is no face

  // Advance width of a UTF-8 text, in whole pixels.
  int Measure(std::string_view utf8) const;

  // Draws a UTF-8 text with its line's top-left at (x, top), blending the
  // colour's RGB by coverage; only pixels inside the view are touched.
  void Draw(const PixelView &target, int x, int top, std::string_view utf8, uint32_t rgb) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  int pixelSize_;
};
