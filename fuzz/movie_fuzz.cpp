// Arbitrary bytes as a movie file read from memory: opened or refused, and
// when opened the decoder steps to the end within a bound, giving pictures
// with planes and a finite time and whole stereo frames, then rewinds and
// steps again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/movie_decoder.h"
#include "files/exp_file.h"

namespace {

constexpr int kSteps = 2000;  // a file that gives more is stopped here
constexpr int kStepsAfterRewind = 50;

void Check(const MovieOutput &out) {
  for (const MoviePicture &p : out.pictures) {
    const VideoPicture &v = *p.picture;
    if (v.width <= 0 || v.height <= 0 || int64_t{v.width} * v.height > kMaxMoviePixels) abort();
    if (v.planes[0] == nullptr || v.planes[1] == nullptr || v.planes[2] == nullptr) abort();
    if (!std::isfinite(p.time) || !(v.aspect > 0)) abort();
  }
  if (out.sound.size() % 2 != 0) abort();
}

// Steps until the decoder has nothing more or the bound is reached,
// dropping what it gives so memory stays flat.
void Walk(MovieDecoder &decoder, int steps) {
  MovieOutput out;
  for (int i = 0; i < steps && decoder.Step(&out); i++) {
    Check(out);
    out = {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  av_log_set_level(AV_LOG_QUIET);  // hostile files make FFmpeg talk on every run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto file = std::make_unique<ExpFile>();
  file->data.assign(data, data + size);
  MovieDecoder decoder;
  if (!decoder.Open(std::move(file), 48000)) return 0;
  if (!decoder.hasVideo() && !decoder.hasAudio()) abort();
  Walk(decoder, kSteps);
  if (decoder.Rewind()) Walk(decoder, kStepsAfterRewind);
  return 0;
}
