// Program images, contexts and the extern area.
//
// A compiled program is one block of script memory, its image: code grows up
// from the start, globals and string literals down from the end, and a 32-bit
// reference count follows it. Jump targets and data addresses inside the code
// are absolute script addresses, so the image never moves. A VmContext is one
// running instance of an image: registers, flags, program counter and a stack
// block of its own. Clones (script threads) share the image; the last context
// to go releases it.
//
// VmContext is 16 words in a fixed order because setjmp/longjmp copy it to
// and from script memory word for word; its pointer fields are therefore
// script addresses, not host pointers.
#pragma once

#include <cstdint>

enum ContextStatus : uint8_t {
  kRunning = 0,
  kEnded = 1,
  kFailed = 2,
};

struct VmContext {
  int32_t threadNumber;    // script thread whose program stack holds it
  uint8_t status;          // ContextStatus
  uint8_t zeroFlag;        // Z
  uint8_t lessFlag;        // L: less, signed or as floats
  uint8_t belowFlag;       // B: less, unsigned
  uint32_t pc;             // next instruction
  uint32_t imageRefCount;  // the image's reference count word
  uint32_t imageBase;
  uint32_t stackBase;
  int32_t imageSize;  // reference count excluded
  int32_t stackSize;
  uint32_t r[8];  // r0 result, r0..r5 expressions, r6 frame, r7 stack
};
static_assert(sizeof(VmContext) == 64, "setjmp copies the context as 16 words");

// A fresh context (all fields zero) on a new zero-filled image of imageSize
// bytes and a new zero-filled stack of stackSize bytes; pc and imageBase at
// the image start, r7 at the end of the stack. Null when any allocation fails.
VmContext *CreateContext(int32_t imageSize, int32_t stackSize);

// A second context on the parent's image with a new stack of stackSize bytes
// (the parent's size when stackSize <= 0); pc at the image start for the
// caller to replace. Null when the stack cannot be allocated.
VmContext *CloneContext(const VmContext *parent, int32_t stackSize);

// Releases the context and its stack, and the image (with its table of code
// locations) with its last context. Null is ignored.
void DestroyContext(VmContext *context);

// Hooks called with the address and size of a program's image or stack just
// before it is released: the compiler drops what the image exported, the
// system file keeps a copy of its block. Adding a hook twice adds it once.
using ReleaseHook = void (*)(uint32_t address, uint32_t size);
void AddReleaseHook(ReleaseHook hook);

// The block that holds every script variable declared extern, shared by all
// programs. Allocating frees any previous block; 0 bytes leaves none.
bool AllocateExternArea(uint32_t bytes);
void FreeExternArea();
uint32_t ExternAreaAddress();  // 0 when there is none
uint32_t ExternAreaSize();
