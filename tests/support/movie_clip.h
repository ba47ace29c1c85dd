// Movie clips for the tests, made by Debian's ffmpeg program: a red, a
// green and a blue second of 64x48 pictures at 25 a second, over a 440 Hz
// tone at half of full scale.
#pragma once

#include <string>
#include <vector>

// Writes the clip to `path` with the given codec options (e.g. "-c:v",
// "mpeg1video"); `scale` (",scale=W:H") gives the pictures another size.
// False, with ffmpeg's words in *why, when it could not be made.
bool MakeColourClip(const std::string &path, const std::vector<std::string> &codecs, std::string *why,
                    const std::string &scale = "");
