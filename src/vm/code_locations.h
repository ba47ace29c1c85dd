// Where compiled code came from, so that a runtime error can say where it
// happened.
//
// For each program image the compiler hands over a table of runs: from a code
// offset on, the code came from one line of one source file and one function,
// until the next run starts. The tables live here, outside script memory, in
// one registry keyed by image; the image itself holds nothing of them. A table
// goes when its image is released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kNoFunction = 0xFFFF;  // code outside any function (built-in stubs)

struct CodeRun {
  uint32_t offset;  // from the image start; the run lasts until the next one
  uint32_t line;
  uint16_t file;      // index into CodeLocations::files
  uint16_t function;  // index into CodeLocations::functions, or kNoFunction
};

struct CodeLocations {
  std::vector<std::string> files;      // CP932 paths, as the compiler's diagnostics print them
  std::vector<std::string> functions;  // names
  std::vector<CodeRun> runs;           // by rising offset
  uint32_t codeLength = 0;             // where the last run ends
};

// Keeps the table of the image that starts at the script address image,
// replacing an earlier one of the same image.
void RegisterCodeLocations(uint32_t image, CodeLocations table);

// Forgets the table of the image that starts at image, if there is one.
void DropCodeLocations(uint32_t image);

struct CodeLocation {
  std::string file;
  uint32_t line = 0;
  std::string function;  // empty outside functions
};

// The source place of the instruction byte at a script address; false when
// the address lies in no registered image's code.
bool FindCodeLocation(uint32_t address, CodeLocation *out);

// The line that follows a runtime error's message (CP932, no line feed):
// "    at main.c(12) in main, thread 0", or, for an address without a known
// place, "    at an address outside compiled code, thread 0".
std::string DescribeFault(uint32_t address, int32_t thread);
