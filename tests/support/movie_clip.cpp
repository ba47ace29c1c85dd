/*
 * Builds and runs an ffmpeg command that writes a three-second clip. Three one-second lavfi colour
 * inputs (red, lime, blue, 64x48, 25 a second) are concatenated in that order, over a 440 Hz sine
 * input raised by volume=4. scale is spliced in right after concat, so it resizes every picture.
 * The caller's codec words come just before the output path. The run gets 60 seconds, *why always
 * receives its combined output, and only exit status 0 counts as success.
 */
#include "movie_clip.h"

#include "script_runner.h"

bool MakeColourClip(const std::string &path, const std::vector<std::string> &codecs, std::string *why,
                    const std::string &scale) {
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  for (const char *colour : {"red", "lime", "blue"}) {
    const std::vector<std::string> input = {"-f", "lavfi", "-i",
                                            "color=c=" + std::string(colour) + ":s=64x48:r=25:d=1"};
    words.insert(words.end(), input.begin(), input.end());
  }
  // Inputs 0 to 2 are the pictures and input 3 the sound, matching the stream labels in the
  // filter.
  const std::vector<std::string> rest = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100",
                                         "-filter_complex",
                                         "[0:v][1:v][2:v]concat=n=3:v=1:a=0" + scale + "[v];[3:a]volume=4[a]",
                                         "-map", "[v]", "-map", "[a]"};
  words.insert(words.end(), rest.begin(), rest.end());
  words.insert(words.end(), codecs.begin(), codecs.end());
  words.push_back(path);
  const ProgramRun run = RunProgram(words, 60);
  *why = run.output;
  return run.status == 0;
}
