// LZW coding of compressed (pack) files.
//
// A pack file is the signature 0x61637000 and the expanded size, each a
// big-endian 32-bit value, then a code stream packed most significant bit
// first, its last byte padded with zero bits. Codes 0-255 are bytes, 256 ends
// the data, 257 widens the codes by one bit, 258 clears the dictionary, and
// entries count from 259; codes start 9 bits wide and never pass 15, because
// the encoder clears the dictionary instead of making entry 32768. The
// encoder's dictionary is a 35023-entry hash table whose probing is part of
// the format: the same input always gives the same bytes.
//
// Both directions work on memory and keep their state per call, so any
// number of threads may code at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr uint32_t kPackSignature = 0x61637000;  // "acp\0"
inline constexpr uint32_t kPackHeaderSize = 8;

// The header of a compressed file that expands to size bytes.
std::vector<uint8_t> PackHeader(uint32_t size);

// The code stream of data, without the header. Data must not be empty.
std::vector<uint8_t> LzwEncode(std::span<const uint8_t> data);

// Expands a code stream (the bytes after the header) into out, which the
// caller has zeroed. The stream may end early (the rest of out stays zero)
// and ends at code 256 or at its last byte. False when the stream is broken
// (a code that no entry can have, a width past 15 bits, a dictionary that
// overflows) or would write past the end of out.
bool LzwDecode(std::span<const uint8_t> stream, std::span<uint8_t> out);

// The most bytes a code stream of streamBytes bytes can expand to: a larger
// declared size is a broken file, not a reason to allocate.
uint64_t LzwExpansionLimit(uint64_t streamBytes);
