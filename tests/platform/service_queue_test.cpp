// The service queue: many script threads sending while the UI thread serves.
#include "platform/service_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>


namespace {

// The answer mixes all three arguments, so an answer paired with the wrong request shows. For
// example, (1003, 7, 3) gives 1003 + 21 = 1024.
int32_t Echo(uint32_t message, uint32_t wParam, uint32_t lParam) {
  EXPECT_TRUE(OnUiThread());
  return static_cast<int32_t>(message + wParam * lParam);
}

// Sixteen threads send 200 requests each while this thread drains the queue until every sender is
// done; each sender must get its own request's answer.
TEST(ServiceQueueTest, EverySentRequestGetsItsOwnAnswer) {
  SetServiceProcedure(Echo);
  BeginServing(nullptr);
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> senders;
  for (uint32_t t = 0; t < 16; t++) {
    senders.emplace_back([t, &wrong, &done] {
      for (uint32_t i = 0; i < 200; i++)
        if (SendService(1000 + t, i, 3) != static_cast<int32_t>(1000 + t + i * 3)) wrong++;
      done++;
    });
  }
  while (done.load() < 16) {
    WaitForRequests(10);
    RunQueuedRequests();
  }
  for (std::thread &sender : senders) sender.join();
  EXPECT_EQ(wrong.load(), 0);
  // Sent from the serving thread, the request runs directly: 1 + 2 × 3 = 7.
  EXPECT_EQ(SendService(1, 2, 3), 7) << "on the UI thread a request runs at once";
  EndServing();
  SetServiceProcedure(nullptr);
}

// With no service procedure set, a queued request is answered 0. After EndServing, SendService
// returns 0 at once, and posted work is neither queued nor run.
TEST(ServiceQueueTest, WithoutServiceOrServerRequestsAnswerZero) {
  BeginServing(nullptr);
  std::thread([] { EXPECT_EQ(SendService(1214, 0, 0), 0); }).detach();
  for (int i = 0; i < 100 && !RunQueuedRequests(); i++) WaitForRequests(10);
  EndServing();
  int32_t answer = -1;
  std::thread([&answer] { answer = SendService(1214, 0, 0); }).join();
  EXPECT_EQ(answer, 0) << "nobody serves: no wait";
  bool ran = false;
  PostToUiThread([&ran] { ran = true; });
  EXPECT_FALSE(RunQueuedRequests());
  EXPECT_FALSE(ran);
}

// A request still waiting when EndServing is called is released with the answer 0 instead of
// blocking its sender.
TEST(ServiceQueueTest, RequestsLeftAtTheEndAreAnsweredWithZero) {
  SetServiceProcedure(Echo);
  BeginServing(nullptr);
  int32_t answer = -1;
  std::thread sender([&answer] { answer = SendService(5, 0, 0); });
  WaitForRequests(5000);  // returns once the request is queued
  EndServing();
  sender.join();
  EXPECT_EQ(answer, 0);
  SetServiceProcedure(nullptr);
}

}  // namespace
