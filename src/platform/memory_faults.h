// Access faults (a load or store to memory the process may not touch),
// offered to the engine before the process takes them.
//
// The handler runs on the faulting thread, inside the fault, so it may do
// only async-signal-safe work: look at the address, then either leave by
// siglongjmp to a point its thread prepared, or return, which passes the
// fault on to the handler installed before ours or to the default action (the
// process ends with a core). The fault's signal is not blocked while the
// handler runs, so the point may be a sigsetjmp(env, 0) buffer and the next
// fault is caught too. A SIGSEGV sent by kill or raise is no fault; it is
// passed on without asking the handler.
#pragma once

#include <cstdint>

using AccessFaultHandler = void (*)(uintptr_t address);

// Installs handler for the whole process; only the first call counts.
void InstallAccessFaultHandler(AccessFaultHandler handler);
