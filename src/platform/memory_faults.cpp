// The SIGSEGV handler: offers each fault to the engine's handler and then
// chains to the handler that was installed before it.
#include "platform/memory_faults.h"

#include <signal.h>

#include <mutex>

namespace {

AccessFaultHandler g_handler = nullptr;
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
  if (fault) g_handler(reinterpret_cast<uintptr_t>(info->si_addr));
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

void InstallAccessFaultHandler(AccessFaultHandler handler) {
  // A second install would record our own handler as the one to chain to.
  static std::once_flag once;
  std::call_once(once, [handler] {
    g_handler = handler;
    struct sigaction action {};
    action.sa_sigaction = OnSegv;
    sigemptyset(&action.sa_mask);
    // The handler may leave by siglongjmp to a sigsetjmp(env, 0) buffer, which
    // keeps the handler's signal mask: SIGSEGV must not be blocked meanwhile.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &action, &g_previous);
  });
}
