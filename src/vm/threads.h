// Script threads: 32 slots, each an OS thread running a stack of programs in
// slices.
//
// A slot's program stack holds the bottom program and those entered with
// `call`; the top one runs. The slot's fields are written by built-ins under
// BuiltinLock and by the host's stop sequence, and read by the thread's loop
// without a lock, so the shared ones are atomics; the program stack belongs to
// the thread itself (only its own built-ins and loop change it). Starting,
// reaping and freeing slots go through one table mutex, since the UI thread
// starts the entry script and stops every thread without BuiltinLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "vm/context.h"

inline constexpr int kScriptThreadCount = 32;
inline constexpr int kProgramStackDepth = 32;

struct ScriptThread {
  std::thread handle;  // not joinable while the slot is free
  std::atomic<int32_t> running{0};  // 0 asks the loop to end
  std::atomic<int32_t> suspendCount{0};
  std::atomic<uint32_t> wakeTime{0};  // tick until which the thread sleeps; 0: awake
  VmContext *programs[kProgramStackDepth] = {};
  int32_t top = -1;  // the running program, -1 when empty
  std::atomic<bool> released{false};  // the OS thread may start its loop
  std::atomic<bool> finished{false};  // its loop has returned
  std::atomic<uint32_t> generation{0};  // counts the threads this slot has held
};

extern ScriptThread ScriptThreads[kScriptThreadCount];

// Number of script threads whose loop is running.
extern std::atomic<int32_t> RunningScriptThreads;

// Kept by the frame window, both 1 at start: while the application is
// inactive or paused, script threads sleep 1 ms between slices instead of
// yielding. Extensions may read the paused state, so both are plain words.
extern std::atomic<int32_t> ApplicationActive;
extern std::atomic<int32_t> PauseState;  // 1 running, 0 paused

// What the host lends the script machine: serving the UI thread's queue
// while the stop sequence waits, and closing the session without asking
// when a script ends it (exit, or a failure). Both default to doing nothing.
struct ScriptHostHooks {
  void (*serveUi)();
  void (*endSession)();
};
void SetScriptHostHooks(const ScriptHostHooks &hooks);

// Starts the context on the first free slot (reaping finished threads first)
// and returns the slot number, or -1 when StopFlag is set, no slot is free or
// no thread can be made; on -1 the context is still the caller's. A thread
// started suspended waits for ResumeScriptThread before its first slice.
int StartScriptThread(VmContext *context, bool suspended);
void ResumeScriptThread(int number);

// The stop sequence, on the UI thread: sets StopFlag, waits until every
// script thread has ended while serving the UI thread's queue, frees every
// slot and clears StopFlag.
void StopAllScripts();

// Number of slots holding a thread that has not finished.
int LiveScriptThreads();

// The slot running the context as its top program, or null.
ScriptThread *ThreadOf(const VmContext *context);
