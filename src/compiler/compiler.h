// The script compiler: CP932 sources in the engine's C-like language to a
// program image, in one pass.
#pragma once

#include <cstdint>
#include <string>

#include "vm/code_locations.h"

struct CompileOutput {
  uint32_t codeLength = 0;
  uint32_t dataLength = 0;
  uint32_t externLength = 0;
  std::string messages;  // every diagnostic of the compilation, CP932, whole
  std::string warnings;  // author warnings (SetAuthorWarnings), CP932
  CodeLocations locations;  // where the code came from; empty while measuring
};

struct ListingOptions {
  std::string path;  // empty: no listing
  bool echo = false;  // source lines too
};

// Compiles the entry file name (opened under the script folder). With an
// image (a script address) code and data are written into its capacity
// bytes; with image 0 only the lengths are measured. Diagnostics are
// collected (SetCollectDiagnostics) and go to the error box at level 1.
bool CompileSource(const char *name, uint32_t image, uint32_t capacity, CompileOutput *out);

// The folder every script name is opened under (CP932, ending in a
// separator, or empty).
void SetScriptFolder(const std::string &folder);

// Whether compilations collect their diagnostics: the game's ErrorLevel is
// not 0. On until set.
void SetCollectDiagnostics(bool on);

// The listing that later compilations write (tamris-cc's switches).
void SetListing(const ListingOptions &options);

// Later compilations also collect author warnings: argument counts and
// float/integer mismatches in calls, unsigned division (for tools only).
void SetAuthorWarnings(bool on);

// Makes LoadScriptProgram compile with this compiler and register the code
// locations of every program it loads, and drops the exports of an image
// when the image is released.
void InstallScriptCompiler();

// Empties the table of exported functions (when the host prepares the
// script machine).
void ClearExportTable();
