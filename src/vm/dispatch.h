// Built-in dispatch: the trap hook that runs `trap N` under the one lock.
#pragma once

#include <mutex>

#include "vm/context.h"

// Serialises every built-in of every script thread. Recursive, because a
// handler may call into code that takes it again.
extern std::recursive_mutex BuiltinLock;

// The context whose built-in is running; read and written under the lock.
// jump and longjmp replace it, and the result lands in whichever context it
// names when the handler returns.
extern VmContext *CurrentContext;

// The trap hook: checks the number (and, in debug mode, the argument count),
// runs the handler under BuiltinLock and stores its result in r0. Returns the
// row's kind, or 1 after an error.
int DispatchTrap(int number, VmContext *context);

// The argument words the running built-in's caller pushed; how a variadic
// built-in knows its count.
int PushedWords(const VmContext *context);

// Lets other script threads run built-ins while a handler waits for one of
// them; CurrentContext is restored when the lock is taken back.
class BuiltinLockRelease {
 public:
  BuiltinLockRelease() : context_(CurrentContext) { BuiltinLock.unlock(); }
  ~BuiltinLockRelease() {
    BuiltinLock.lock();
    CurrentContext = context_;
  }
  BuiltinLockRelease(const BuiltinLockRelease &) = delete;
  BuiltinLockRelease &operator=(const BuiltinLockRelease &) = delete;

 private:
  VmContext *context_;
};
