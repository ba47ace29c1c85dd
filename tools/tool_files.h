// Whole-file reads and all-or-nothing writes, for the authors' tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

// False for a file that cannot be read, a folder among them.
bool ReadFile(const std::filesystem::path &path, std::vector<uint8_t> *out);

// Writes through a temporary file renamed over path, so a failed run leaves
// no half file and an existing file as it was.
bool WriteFile(const std::filesystem::path &path, const std::function<bool(std::ofstream &)> &write);
