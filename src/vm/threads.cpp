// Script threads: the slot table, the thread loop, the stop sequence and the
// thread built-ins.
#include "vm/threads.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/clock.h"
#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "vm/interpreter.h"

ScriptThread ScriptThreads[kScriptThreadCount];
std::atomic<int32_t> RunningScriptThreads{0};
std::atomic<int32_t> ApplicationActive{1};
std::atomic<int32_t> PauseState{1};

namespace {

void Nothing() {}

ScriptHostHooks g_hooks{Nothing, Nothing};

// Guards slot ownership: handles, starting, reaping and freeing.
std::mutex g_tableMutex;

bool Stopping() { return StopFlag.load(std::memory_order_relaxed) != 0; }

bool Paused() {
  return ApplicationActive.load(std::memory_order_relaxed) == 0 || PauseState.load(std::memory_order_relaxed) == 0;
}

// A slice takes well under a microsecond and a yield over one, so yield only
// when script threads outnumber the cores, and otherwise once a millisecond
// so that nothing else waits long.
bool YieldDue(uint32_t lastYield) {
  static const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return RunningScriptThreads.load(std::memory_order_relaxed) > cores || CoarseTickCount() != lastYield;
}

void PauseBetweenSlices(uint32_t *lastYield) {
  if (Paused()) {
    SleepMilliseconds(1);
    return;
  }
  if (YieldDue(*lastYield)) {
    YieldProcessor();
    *lastYield = CoarseTickCount();
  }
}

struct LoopState {
  ScriptThread *thread;
  VmContext *context;
  uint32_t lastYield;
};

// The next slice follows the last without leaving the interpreter when the
// loop below would do nothing between them.
bool SliceFollows(void *state) {
  const LoopState &loop = *static_cast<LoopState *>(state);
  ScriptThread &thread = *loop.thread;
  return thread.running.load(std::memory_order_relaxed) == 1 && thread.programs[thread.top] == loop.context &&
         thread.suspendCount.load(std::memory_order_relaxed) <= 0 &&
         thread.wakeTime.load(std::memory_order_relaxed) == 0 && !Paused() && !YieldDue(loop.lastYield);
}

void DestroyPrograms(ScriptThread &thread) {
  for (; thread.top >= 0; thread.top--) {
    DestroyContext(thread.programs[thread.top]);
    thread.programs[thread.top] = nullptr;
  }
}

void ThreadLoop(int number) {
  ScriptThread &thread = ScriptThreads[number];
  thread.released.wait(false);
  if (thread.top < 0 || thread.programs[thread.top] == nullptr) {
    thread.finished.store(true);
    return;
  }
  RunningScriptThreads++;
  LowerThreadPriority();
  YieldProcessor();
  LoopState loop{&thread, nullptr, CoarseTickCount()};
  while (!Stopping() && thread.running.load() == 1) {
    VmContext *context = thread.programs[thread.top];
    if (context->status == kRunning) {
      // Only this thread's sleep sets the wake time; clearing it costs a
      // full barrier, so it is cleared only once it has been set.
      if (uint32_t wake = thread.wakeTime.load(std::memory_order_relaxed); wake != 0) {
        if (static_cast<int32_t>(wake - TickCount()) > 0) {
          SleepMilliseconds(1);
          continue;
        }
        thread.wakeTime.store(0);
      }
      loop.context = context;
      if (thread.suspendCount.load() <= 0) RunSlice(context, SliceFollows, &loop);
      PauseBetweenSlices(&loop.lastYield);
    } else if (context->status == kEnded) {
      if (thread.top == 0) break;
      // The caller's `call` returns what the called program's main returned.
      thread.programs[thread.top - 1]->r[0] = context->r[0];
      DestroyContext(context);
      thread.programs[thread.top--] = nullptr;
    } else {
      // Failed or exit: the session closes without asking.
      StopFlag.store(1);
      g_hooks.endSession();
      break;
    }
  }
  SleepMilliseconds(5);
  DestroyPrograms(thread);
  RunningScriptThreads--;
  thread.finished.store(true);
}

// Joins a finished thread, which frees its slot. Table mutex held.
void Reap(ScriptThread &thread) {
  if (thread.handle.joinable()) thread.handle.join();
}

// The slot of a thread-control built-in's argument, or null when refused.
ScriptThread *Target(int32_t number) {
  if (Stopping() || number < 0 || number >= kScriptThreadCount) return nullptr;
  std::lock_guard lock(g_tableMutex);
  return ScriptThreads[number].handle.joinable() ? &ScriptThreads[number] : nullptr;
}

// thd_begin(entry, argument, suspended, stack size): the entry function runs
// on a new thread as if called with one argument and the return address -1.
uint32_t ThdBegin(BuiltinArgs args) {
  int32_t stackSize = args.integer(3);
  if (stackSize > 0 && stackSize < 1024) stackSize = 1024;
  if (Stopping()) return static_cast<uint32_t>(-1);
  VmContext *clone = CloneContext(CurrentContext, stackSize);
  if (clone == nullptr) return static_cast<uint32_t>(-1);
  clone->r[7] -= 8;
  if (clone->stackSize < 8 || !ArenaStore(clone->r[7], uint32_t{0xFFFFFFFF}) ||
      !ArenaStore(clone->r[7] + 4, args.word(1))) {
    DestroyContext(clone);
    return static_cast<uint32_t>(-1);
  }
  clone->pc = args.word(0);
  int number = StartScriptThread(clone, true);
  if (number < 0) {
    DestroyContext(clone);
    return static_cast<uint32_t>(-1);
  }
  ScriptThreads[number].suspendCount.store(args.word(2) != 0 ? 1 : 0);
  ResumeScriptThread(number);
  return static_cast<uint32_t>(number);
}

// thd_end(n): the target ends at its next round. The caller waits for it
// without BuiltinLock (the target may be waiting for the lock), and stops
// waiting when it is itself asked to end, so two threads ending each other
// cannot hang; a thread that ends itself does not wait at all.
uint32_t ThdEnd(BuiltinArgs args) {
  int32_t number = args.integer(0);
  ScriptThread *thread = Target(number);
  if (thread == nullptr) return 0;
  uint32_t generation = thread->generation.load();
  thread->running.store(0);
  ResumeScriptThread(number);
  ScriptThread *self = ThreadOf(CurrentContext);
  if (self == thread) return 1;
  {
    BuiltinLockRelease release;
    while (thread->generation.load() == generation && !thread->finished.load()) {
      if (Stopping() || (self != nullptr && self->running.load() != 1)) return 1;
      SleepMilliseconds(1);
    }
  }
  std::lock_guard lock(g_tableMutex);
  if (thread->generation.load() == generation && thread->finished.load()) Reap(*thread);
  return 1;
}

uint32_t ThdSuspend(BuiltinArgs args) {
  ScriptThread *thread = Target(args.integer(0));
  if (thread == nullptr) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(++thread->suspendCount);
}

uint32_t ThdResume(BuiltinArgs args) {
  ScriptThread *thread = Target(args.integer(0));
  if (thread == nullptr) return static_cast<uint32_t>(-1);
  if (thread->suspendCount.load() <= 0) return 0;
  return static_cast<uint32_t>(--thread->suspendCount);
}

uint32_t Sleep(BuiltinArgs args) {
  ScriptThread *thread = ThreadOf(CurrentContext);
  if (thread == nullptr || Stopping()) return 0;
  thread->wakeTime.store(TickCount() + args.word(0));
  return 1;
}

const BuiltinBinding kThreadBuiltins[] = {
    {BI_thd_begin, ThdBegin},   {BI_thd_end, ThdEnd}, {BI_thd_suspend, ThdSuspend},
    {BI_thd_resume, ThdResume}, {BI_sleep, Sleep},
};

}  // namespace

void BindThreadBuiltins() { BindBuiltins(kThreadBuiltins); }

void SetScriptHostHooks(const ScriptHostHooks &hooks) {
  g_hooks.serveUi = hooks.serveUi != nullptr ? hooks.serveUi : Nothing;
  g_hooks.endSession = hooks.endSession != nullptr ? hooks.endSession : Nothing;
}

int StartScriptThread(VmContext *context, bool suspended) {
  if (Stopping() || context == nullptr) return -1;
  std::lock_guard lock(g_tableMutex);
  for (ScriptThread &thread : ScriptThreads)
    if (thread.handle.joinable() && thread.finished.load()) Reap(thread);
  int number = 0;
  while (number < kScriptThreadCount && ScriptThreads[number].handle.joinable()) number++;
  if (number == kScriptThreadCount) return -1;
  ScriptThread &thread = ScriptThreads[number];
  context->threadNumber = number;
  thread.programs[0] = context;
  thread.top = 0;
  thread.running.store(1);
  thread.suspendCount.store(0);
  thread.wakeTime.store(0);
  thread.finished.store(false);
  thread.released.store(!suspended);
  thread.generation++;
  try {
    thread.handle = std::thread(ThreadLoop, number);
  } catch (const std::system_error &) {
    thread.programs[0] = nullptr;
    thread.top = -1;
    return -1;
  }
  return number;
}

void ResumeScriptThread(int number) {
  ScriptThread &thread = ScriptThreads[number];
  thread.released.store(true);
  thread.released.notify_all();
}

void StopAllScripts() {
  StopFlag.store(1);
  auto allFinished = [] {
    std::lock_guard lock(g_tableMutex);
    for (ScriptThread &thread : ScriptThreads)
      if (thread.handle.joinable() && !thread.finished.load()) return false;
    return true;
  };
  // Running threads see StopFlag within a slice; give them up to 500 ms to
  // end on their own before waking the ones that never started.
  for (uint32_t start = TickCount(); !allFinished() && TickCount() - start < 500;) {
    g_hooks.serveUi();
    SleepMilliseconds(1);
  }
  for (int number = 0; number < kScriptThreadCount; number++) ResumeScriptThread(number);
  while (!allFinished()) {
    g_hooks.serveUi();
    SleepMilliseconds(1);
  }
  {
    std::lock_guard lock(g_tableMutex);
    for (ScriptThread &thread : ScriptThreads) Reap(thread);
  }
  StopFlag.store(0);
}

int LiveScriptThreads() {
  std::lock_guard lock(g_tableMutex);
  int live = 0;
  for (ScriptThread &thread : ScriptThreads) live += thread.handle.joinable() && !thread.finished.load();
  return live;
}

ScriptThread *ThreadOf(const VmContext *context) {
  if (context == nullptr || context->threadNumber < 0 || context->threadNumber >= kScriptThreadCount) return nullptr;
  ScriptThread &thread = ScriptThreads[context->threadNumber];
  if (thread.top < 0 || thread.programs[thread.top] != context) return nullptr;
  return &thread;
}
