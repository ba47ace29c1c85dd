// The service queue: a locked deque of requests, each sent one with its own
// completion flag.
#include "platform/service_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A sent request lives on the sender's stack and is answered through result and done. A posted one
// is on the heap, and Finish deletes it.
struct Request {
  std::function<int32_t()> run;
  int32_t result = 0;
  bool done = false;
  bool sent = false;  // someone waits for done
};

// Guards the queue, g_serving, g_wake and every sent request's result and done.
std::mutex g_mutex;
std::condition_variable g_queued;  // the UI thread waits here when headless
std::condition_variable g_answered;
std::deque<Request *> g_queue;
bool g_serving = false;
// An atomic, so OnUiThread reads it without the mutex. The default id matches no thread, so before
// BeginServing and after EndServing every caller is off the UI thread.
std::atomic<std::thread::id> g_uiThread{};
void (*g_wake)() = nullptr;
std::atomic<ServiceProcedure> g_procedure{nullptr};

// Queues the request, or returns false when nobody serves. Lock held.
bool Enqueue(Request *request) {
  if (!g_serving) return false;
  g_queue.push_back(request);
  g_queued.notify_one();
  return true;
}

// Result and done are set together under the lock, so the waiter's predicate sees both.
// notify_all, because every sender waits on this one variable for its own request.
void Finish(Request *request, int32_t result) {
  if (!request->sent) {
    delete request;
    return;
  }
  std::lock_guard lock(g_mutex);
  request->result = result;
  request->done = true;
  g_answered.notify_all();
}

}  // namespace

bool OnUiThread() { return g_uiThread.load() == std::this_thread::get_id(); }

int32_t RunOnUiThread(const std::function<int32_t()> &fn) {
  // Queuing here would leave the UI thread waiting for itself.
  if (OnUiThread()) return fn();
  Request request{fn, 0, false, true};
  std::unique_lock lock(g_mutex);
  if (!Enqueue(&request)) return 0;
  // Copied under the lock and called after it is released, so wake runs without g_mutex held.
  void (*wake)() = g_wake;
  lock.unlock();
  if (wake != nullptr) wake();
  lock.lock();
  // The request stays on this frame until done is set, either by RunQueuedRequests or with 0 by
  // EndServing.
  g_answered.wait(lock, [&] { return request.done; });
  return request.result;
}

bool PostToUiThread(std::function<void()> fn) {
  auto *request = new Request{[fn = std::move(fn)] {
                                fn();
                                return 0;
                              },
                              0, false, false};
  std::unique_lock lock(g_mutex);
  if (!Enqueue(request)) {
    delete request;
    return false;
  }
  void (*wake)() = g_wake;
  lock.unlock();
  if (wake != nullptr) wake();
  return true;
}

void SetServiceProcedure(ServiceProcedure procedure) { g_procedure.store(procedure); }

int32_t SendService(uint32_t message, uint32_t wParam, uint32_t lParam) {
  return RunOnUiThread([=] {
    ServiceProcedure procedure = g_procedure.load();
    return procedure != nullptr ? procedure(message, wParam, lParam) : 0;
  });
}

void BeginServing(void (*wake)()) {
  std::lock_guard lock(g_mutex);
  g_uiThread.store(std::this_thread::get_id());
  g_wake = wake;
  g_serving = true;
}

void EndServing() {
  std::deque<Request *> left;
  {
    std::lock_guard lock(g_mutex);
    g_serving = false;
    g_wake = nullptr;
    left.swap(g_queue);
  }
  // Outside the lock, since Finish takes g_mutex itself for sent requests.
  for (Request *request : left) Finish(request, 0);
  g_uiThread.store(std::thread::id{});
}

bool RunQueuedRequests() {
  bool any = false;
  for (;;) {
    Request *request;
    {
      std::lock_guard lock(g_mutex);
      // Each request runs outside the lock, so it can queue others; those queued meanwhile run in
      // this same call.
      if (g_queue.empty()) return any;
      request = g_queue.front();
      g_queue.pop_front();
    }
    any = true;
    Finish(request, request->run());
  }
}

void WaitForRequests(uint32_t milliseconds) {
  std::unique_lock lock(g_mutex);
  // The predicate returns at once when requests already wait and ignores spurious wakeups.
  g_queued.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return !g_queue.empty(); });
}
