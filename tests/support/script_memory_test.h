// A test fixture for built-ins that take script memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_call.h"
#include "vm/arena.h"

// A test that lays out script memory: every block it keeps is freed when the
// test ends.
class ScriptMemoryTest : public testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t block : blocks_) ArenaFree(block);
    blocks_.clear();
  }

  uint32_t Keep(uint32_t block) {
    blocks_.push_back(block);
    return block;
  }
  // A script string.
  uint32_t Str(std::string_view text) { return Keep(ScriptString(text)); }
  // A block of size bytes, all filler, so that writes show.
  uint32_t Filled(uint32_t size, uint8_t filler = 'x') {
    uint32_t block = Keep(ArenaAlloc(size, false));
    std::memset(ArenaSpan(block, size), filler, size);
    return block;
  }
  // The string at a script address, or "<unreadable>".
  static std::string Text(uint32_t address) {
    std::string_view text;
    return ArenaString(address, &text) ? std::string(text) : "<unreadable>";
  }

 private:
  std::vector<uint32_t> blocks_;
};
