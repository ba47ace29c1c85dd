// Text at the platform edge: inside the runtime every string is CP932 bytes;
// conversion happens only where text leaves for the host (file names, the
// window, message boxes, the log).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True for the first byte of a CP932 double-byte character.
constexpr bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// CP932 to UTF-8; a byte sequence that is not CP932 becomes '?'.
std::string Cp932ToUtf8(std::string_view text);
