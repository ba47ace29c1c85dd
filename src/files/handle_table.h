// Tables of host objects that scripts hold by token.
//
// A token is (generation << 10) | (slot + 1), generation 1 .. 2^22 - 1:
// never 0, -1 or a small number, and never a host address. The generation comes from one counter shared by every
// table, so a closed object's token, or a token of another table, names
// nothing until the counter wraps after 2^22 opens. Callers hold BuiltinLock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace handle_table_detail {
inline uint32_t g_generation = 0;
}

template <class T>
class HandleTable {
 public:
  static constexpr uint32_t kSlots = 1000;

  // Takes the object; 0 when every slot is in use.
  uint32_t Add(std::unique_ptr<T> object) {
    for (uint32_t slot = 0; slot < kSlots; slot++) {
      if (entries_[slot].object != nullptr) continue;
      // Generations start at 1, so that small numbers are never tokens.
      uint32_t generation = handle_table_detail::g_generation++ % 0x3FFFFF + 1;
      entries_[slot] = {std::move(object), generation};
      return generation << 10 | (slot + 1);
    }
    return 0;
  }

  // The object of a live token, else null.
  T *Find(uint32_t token) const {
    uint32_t slot = (token & 0x3FF) - 1;
    if (slot >= kSlots || entries_[slot].object == nullptr || entries_[slot].generation != token >> 10) return nullptr;
    return entries_[slot].object.get();
  }

  // Hands the object of a live token back and frees its slot; null for any other token.
  std::unique_ptr<T> Remove(uint32_t token) {
    if (Find(token) == nullptr) return nullptr;
    return std::move(entries_[(token & 0x3FF) - 1].object);
  }

  void Clear() {
    for (Entry &entry : entries_) entry.object.reset();
  }

 private:
  struct Entry {
    std::unique_ptr<T> object;
    uint32_t generation = 0;
  };
  std::array<Entry, kSlots> entries_;
};
