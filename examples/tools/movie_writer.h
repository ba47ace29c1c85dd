// Writes a short movie as MPEG-1 video and MPEG audio layer II in an MPEG
// program stream (encoders every FFmpeg build has), from a function that
// paints each picture and one that gives each stereo sample.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct Movie {
  int width, height;  // even
  int fps, seconds;
  // Picture `index` as rows top down of 3 bytes a pixel (R, G, B).
  std::function<void(int index, uint8_t *rgb)> picture;
  // The sound at time t, 44100 times a second, from -1 to 1.
  std::function<void(double t, float *left, float *right)> sound;
};

bool WriteMovie(const std::string &path, const Movie &movie);
