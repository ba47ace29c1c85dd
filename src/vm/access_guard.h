// Turns a script's access to unmapped script memory into a runtime error.
//
// The interpreter does not check the addresses it loads from and stores to:
// every 32-bit address lands inside the arena's reservation, so the worst a
// wild access can do is hit an unmapped page there. The access-fault handler
// (platform/memory_faults.h) recognises that case on a thread that has armed
// a guard (only while it runs script instructions, never inside a built-in)
// and jumps back to the point that armed it. Every other fault is passed on
// to the handler that was installed before ours, or to the default action.
#pragma once

#include <csetjmp>

// Installs the access-fault handler; called once by ArenaReserve.
void InstallAccessGuard();

// The recovery point of the calling thread, or null when no guard is armed.
// Set it to a sigsetjmp(env, 0) buffer around code that runs script
// instructions; clear it before calling anything that must not be unwound.
extern thread_local constinit sigjmp_buf *AccessGuardTarget;
