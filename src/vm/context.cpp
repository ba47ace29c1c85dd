// Program images, contexts and the extern area.
#include "vm/context.h"

#include <atomic>
#include <new>

#include "vm/arena.h"
#include "vm/code_locations.h"

namespace {

uint32_t g_externArea;
// Room for four hooks; AddReleaseHook adds no fifth.
ReleaseHook g_releaseHooks[4] = {};

// Hooks get the image size without the count word that follows it.
void RunReleaseHooks(uint32_t address, int32_t size) {
  for (ReleaseHook hook : g_releaseHooks)
    if (hook != nullptr) hook(address, static_cast<uint32_t>(size));
}
uint32_t g_externSize;

// The count sits at the first 4-byte boundary after the image so that it can
// be updated atomically; threads clone and destroy contexts of one image
// concurrently.
uint32_t RefCountOffset(int32_t imageSize) { return (static_cast<uint32_t>(imageSize) + 3) & ~3u; }

// The count is a script address, turned into a host pointer through ArenaBase.
std::atomic_ref<int32_t> RefCount(uint32_t address) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t *>(ArenaBase + address));
}

// Allocates the context and its stack; the image fields are the caller's.
VmContext *NewContext(int32_t stackSize) {
  // Rejected before the cast would turn a negative size into a huge unsigned one.
  if (stackSize < 0) return nullptr;
  uint32_t stack = ArenaAlloc(static_cast<uint32_t>(stackSize), true, ArenaOwner::Host);
  if (stack == 0) return nullptr;
  auto *context = new (std::nothrow) VmContext{};
  if (context == nullptr) {
    ArenaFree(stack);
    return nullptr;
  }
  context->stackBase = stack;
  context->stackSize = stackSize;
  // The stack grows down, so r7 starts just past the block: a 0x1000-byte stack at 0x20000 gives
  // 0x21000.
  context->r[7] = stack + static_cast<uint32_t>(stackSize);
  return context;
}

}  // namespace

VmContext *CreateContext(int32_t imageSize, int32_t stackSize) {
  if (imageSize < 0) return nullptr;
  uint32_t countOffset = RefCountOffset(imageSize);
  // An imageSize of 10 puts the count at offset 12 and asks for 16 bytes.
  uint32_t image = ArenaAlloc(countOffset + 4, true, ArenaOwner::Host);
  if (image == 0) return nullptr;
  VmContext *context = NewContext(stackSize);
  if (context == nullptr) {
    ArenaFree(image);
    return nullptr;
  }
  context->pc = image;
  context->imageBase = image;
  context->imageSize = imageSize;
  context->imageRefCount = image + countOffset;
  // One for the creator; each clone adds one and each DestroyContext takes one away.
  RefCount(context->imageRefCount).store(1);
  return context;
}

VmContext *CloneContext(const VmContext *parent, int32_t stackSize) {
  // A stackSize of 0 or less inherits the parent's.
  VmContext *context = NewContext(stackSize > 0 ? stackSize : parent->stackSize);
  if (context == nullptr) return nullptr;
  // The caller replaces this with the clone's entry point.
  context->pc = parent->imageBase;
  context->imageBase = parent->imageBase;
  context->imageSize = parent->imageSize;
  context->imageRefCount = parent->imageRefCount;
  RefCount(context->imageRefCount).fetch_add(1);
  return context;
}

void DestroyContext(VmContext *context) {
  if (context == nullptr) return;
  // fetch_sub returns the value before it, so 1 or less means this was the last context of the
  // image; hooks run before the block is freed.
  if (RefCount(context->imageRefCount).fetch_sub(1) <= 1) {
    RunReleaseHooks(context->imageBase, context->imageSize);
    DropCodeLocations(context->imageBase);
    ArenaFree(context->imageBase);
  }
  // The stack is released every time, as each context has a stack of its own.
  RunReleaseHooks(context->stackBase, context->stackSize);
  ArenaFree(context->stackBase);
  delete context;
}

void AddReleaseHook(ReleaseHook hook) {
  for (ReleaseHook &slot : g_releaseHooks) {
    // The search ends at the first empty slot; slots fill in order and are never cleared, so every
    // hook added earlier lies before it.
    if (slot == hook) return;
    if (slot == nullptr) {
      slot = hook;
      return;
    }
  }
}

bool AllocateExternArea(uint32_t bytes) {
  // The old area goes first, so a failed allocation leaves none: address and size both 0.
  FreeExternArea();
  if (bytes == 0) return true;
  g_externArea = ArenaAlloc(bytes, true, ArenaOwner::Host);
  if (g_externArea == 0) return false;
  g_externSize = bytes;
  return true;
}

void FreeExternArea() {
  ArenaFree(g_externArea);
  g_externArea = 0;
  g_externSize = 0;
}

uint32_t ExternAreaAddress() { return g_externArea; }
uint32_t ExternAreaSize() { return g_externSize; }
