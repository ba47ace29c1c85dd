// The SIGSEGV handler that turns a script's fault inside the arena into a
// jump back to the guard its thread armed.
#include "vm/access_guard.h"

#include <signal.h>

#include <cstdint>
#include <mutex>

#include "vm/arena.h"

thread_local constinit sigjmp_buf *AccessGuardTarget = nullptr;

namespace {

struct sigaction g_previous;

void RestoreDefault() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGSEGV, &fallback, nullptr);
}

// Runs on the faulting thread; only async-signal-safe work here.
void OnSegv(int signal, siginfo_t *info, void *context) {
  // si_code > 0: a real fault from the kernel, not a signal someone sent.
  const bool fault = info != nullptr && info->si_code > 0;
  sigjmp_buf *const target = AccessGuardTarget;
  if (target != nullptr && fault) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const auto base = reinterpret_cast<uintptr_t>(ArenaBase);
    if (base != 0 && address - base < kArenaSpan) siglongjmp(*target, 1);
  }
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler == SIG_IGN && !fault) return;
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
    return;
  }
  // A fault repeats on return and now takes the default action (with a core);
  // a sent signal would not, so send it again.
  RestoreDefault();
  if (!fault) raise(signal);
}

}  // namespace

void InstallAccessGuard() {
  // A second install would record our own handler as the one to chain to.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnSegv;
    sigemptyset(&action.sa_mask);
    // The guard is a sigsetjmp(env, 0) buffer, so the jump keeps the handler's
    // signal mask: SIGSEGV must not be blocked while the handler runs.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &action, &g_previous);
  });
}
