// A movie or sound file read through FFmpeg: its first video stream as
// pictures ready to show and its first audio stream as stereo floats at the
// mixer's rate, both timed in seconds from the start of the file.
//
// One thread at a time; the player's decoding thread owns it while a movie
// is open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/presentation.h"

struct ExpFile;

struct MoviePicture {
  std::shared_ptr<const VideoPicture> picture;
  double time;  // when it is shown
};

// What one step decoded. The player takes it and clears it.
struct MovieOutput {
  std::vector<MoviePicture> pictures;  // in the order shown
  std::vector<float> sound;            // interleaved stereo
  double soundTime = 0;                // of sound's first frame, set when sound was empty
};

class MovieDecoder {
 public:
  MovieDecoder();
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder &) = delete;
  MovieDecoder &operator=(const MovieDecoder &) = delete;

  // Reads the file's header (the file is the decoder's from now on); false
  // when it holds neither a video nor an audio stream that can be decoded.
  // Pictures larger than the decoder takes count as no video.
  bool Open(std::unique_ptr<ExpFile> file, int32_t rate);
  bool hasVideo() const;
  bool hasAudio() const;

  // Reads and decodes one packet of the file; at its end the decoders give
  // what they still hold. False once the file has ended and nothing is left.
  bool Step(MovieOutput *out);
  // Back to the start of the file; false when it cannot go back.
  bool Rewind();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Pictures larger than this many pixels are not decoded.
inline constexpr int64_t kMaxMoviePixels = 7680 * 4320;
