// Pack files: the sixteen script handles that read any file (compressed or
// not, plain or in an archive), compressed files written by scripts, and
// mload. Handles are 1..16; 0 is never one.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kPackHandles = 16;

// Writes data (size bytes; null or an empty block fails after the header) as
// a compressed file. False after telling the error box (level 2) why.
bool CompressToFile(std::string_view name, const uint8_t *data, int32_t size);

// Closes every pack handle (script-host start and release).
void ClosePackFiles();

// Binds pack_save, pack_open, pack_close, pack_read, pack_seek, pack_size and mload.
void BindFileBuiltins();
