// The service queue: how script threads reach what belongs to the UI thread.
//
// Windows, the display and every device object live on the UI thread. A
// script thread hands it a request and, for a sent request, blocks until the
// UI thread has run it, as a window message sent to the frame would; the UI
// thread runs requests whenever it waits for events, and also while it waits
// for script threads to end. A request sent on the UI thread runs at once.
// While no UI thread serves (before the loop starts, after it ends), a sent
// request answers 0 without running and a posted one is dropped.
#pragma once

#include <cstdint>
#include <functional>

// Runs fn on the UI thread and returns its result.
int32_t RunOnUiThread(const std::function<int32_t()> &fn);
// Queues fn for the UI thread without waiting; false when nobody serves.
bool PostToUiThread(std::function<void()> fn);

// The frame's service procedure: what a service message does. Null (the
// start, and again after shutdown) makes every service answer 0.
using ServiceProcedure = int32_t (*)(uint32_t message, uint32_t wParam, uint32_t lParam);
void SetServiceProcedure(ServiceProcedure procedure);
int32_t SendService(uint32_t message, uint32_t wParam, uint32_t lParam);

// UI thread side. BeginServing marks the caller as the UI thread; wake is
// called after every queued request so the event loop notices it (it may
// be null). EndServing answers whatever is still queued with 0.
void BeginServing(void (*wake)());
void EndServing();
bool OnUiThread();
// Runs every queued request; returns whether there were any.
bool RunQueuedRequests();
// Waits until a request is queued or the timeout passes.
void WaitForRequests(uint32_t milliseconds);
