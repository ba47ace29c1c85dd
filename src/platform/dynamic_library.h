// Extension libraries: the DLLs a game loads, as shared objects beside it.
#pragma once

#include <cstdint>
#include <string_view>

// Loads "x.dll" (CP932; ".dll" may be left out) as x.so or else libx.so in
// the same folder, or a name ending in ".so" as it is; names resolve through
// the path resolver from the current folder. Never searches the system's
// library path. Null when nothing loads.
void *OpenLibrary(std::string_view name);
void CloseLibrary(void *library);
// The address of an exported function; null when there is none.
void *LibraryExport(void *library, std::string_view name);

// The most 32-bit arguments CallExport passes.
inline constexpr int kMaxExportArguments = 32;

// Calls function as a C function of count int32_t parameters (at most
// kMaxExportArguments) returning int32_t.
int32_t CallExport(void *function, const int32_t *args, int count);
