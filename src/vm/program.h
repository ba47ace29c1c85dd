// Loading a script program: path rules, then the compiler into a new image.
//
// The machine does not know how scripts are compiled; the compiler installs
// itself here. Until it does, nothing loads.
#pragma once

#include <cstdint>

#include "vm/context.h"

inline constexpr int kMaxPath = 260;  // bytes of a path buffer, NUL included

struct ScriptCompiler {
  // Compiles without an image; *size gets the code size plus the data size.
  bool (*measure)(const char *path, uint32_t *size);
  // Compiles into the image of a fresh context.
  bool (*compile)(const char *path, VmContext *context);
  // Compiles once and makes the context with an image exactly as large as
  // the program; null when the compiler has no such way (then a load with
  // no programSize measures first).
  VmContext *(*load)(const char *path, int32_t stackSize) = nullptr;
};

void SetScriptCompiler(const ScriptCompiler &compiler);

// A new context running the program compiled from path, or null. The path
// must end in ".c" (any case) and be shorter than kMaxPath bytes; anything
// else yields null without a message. A programSize of 0 makes the image
// exactly as large as the program needs.
VmContext *LoadScriptProgram(const char *path, int32_t programSize, int32_t stackSize);
