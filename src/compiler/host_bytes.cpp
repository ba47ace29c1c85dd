// Growing byte buffers for compiling into host memory.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "compiler/compiler.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// A block of at least n bytes (a multiple of kHugePage) at a huge page
// boundary, huge pages asked for; null when it cannot be mapped.
uint8_t *MapHuge(size_t n) {
  // One huge page more than asked for guarantees that an aligned start with n bytes after it lies
  // inside the mapping, since aligning up moves the start by less than kHugePage.
  size_t length = n + kHugePage;
  void *raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  // The unused head and tail are unmapped so only [aligned, aligned + n) stays mapped, the range
  // Release later unmaps with capacity_.
  if (aligned > start) munmap(raw, aligned - start);
  if (uintptr_t end = aligned + n, rawEnd = start + length; rawEnd > end) munmap(reinterpret_cast<void *>(end), rawEnd - end);
  madvise(reinterpret_cast<void *>(aligned), n, MADV_HUGEPAGE);  // a hint: without it, small pages
  return reinterpret_cast<uint8_t *>(aligned);
}

}  // namespace

HostBytes::HostBytes(HostBytes &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

HostBytes &HostBytes::operator=(HostBytes &&other) noexcept {
  if (this != &other) {
    // The old block is freed first so taking over the other's block leaks nothing.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

HostBytes::~HostBytes() { Release(); }

void HostBytes::Release() {
  if (mapped_) {
    munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

void HostBytes::Reserve(size_t n) {
  if (n <= capacity_) return;
  // Requests under a huge page stay on the heap through realloc, which keeps the bytes; once
  // mapped, the buffer never returns to the heap.
  if (n < kHugePage && !mapped_) {
    void *grown = std::realloc(data_, n);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<uint8_t *>(grown);
    capacity_ = n;
    return;
  }
  // Rounds up to a huge-page multiple: n of 3 MiB gives 4 MiB.
  size_t capacity = (n + kHugePage - 1) & ~(kHugePage - 1);
  uint8_t *block = MapHuge(capacity);
  if (block == nullptr) throw std::bad_alloc();
  // Live bytes are copied before Release frees the old block; a failed mapping above leaves it
  // untouched.
  if (size_ > 0) std::memcpy(block, data_, size_);
  Release();
  data_ = block;
  capacity_ = capacity;
  mapped_ = true;
}
