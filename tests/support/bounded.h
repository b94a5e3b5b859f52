#pragma once

// Bounded waits for tests whose fault would otherwise show as a hang: the work runs on a thread of
// its own, and a test that gives up on it fails with a message and goes on (the thread is left to
// finish, or not, on its own).

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/unwind.h"
#include "queldapay/platform/dispatch_queue.h"
#include "sim/sim_service_core.h"
#include "support/patience.h"

namespace queldapay::testing {

// Whether `work` returned within `limit`; its exception, if any, is thrown here. The work and what
// it captured are gone before this returns true: a test may count on the references they held.
inline bool finishesWithin(std::function<void()> work, std::chrono::milliseconds limit = patience()) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([work = std::move(work), done]() mutable {
    const auto failure = detail::thrownBy(work);
    work = nullptr;
    if (failure) {
      done->set_exception(failure);
    } else {
      done->set_value();
    }
  }).detach();
  if (finished.wait_for(limit) != std::future_status::ready) return false;
  finished.get();
  return true;
}

// Whether `condition` came true within `limit`, looked at again and again meanwhile.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = patience()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Whether `queue` ran, within `limit`, every task queued on it before this call. The wait owns its
// copy of the queue: a test that gives up on it leaves nothing behind that it destroys.
[[nodiscard]] inline ::testing::AssertionResult flushed(const DispatchQueue& queue,
                                                       std::chrono::milliseconds limit = patience()) {
  if (finishesWithin([queue] { queue.sync([] {}); }, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the queue \"" << queue.label() << "\" never came to a task queued behind its"
                                       << " others (waited " << limit.count() << " ms)";
}

// Whether every answer that the simulated service gave from a thread or a queue of its own has run,
// within `limit` (its drain(); none to wait for without a service). The wait shares the service: one
// given up on keeps the service's destructor, which drains again without a bound, off the test.
[[nodiscard]] inline ::testing::AssertionResult drained(std::shared_ptr<sim::SimServiceCore> service,
                                                       std::chrono::milliseconds limit = patience()) {
  if (!service || finishesWithin([service] { service->drain(); }, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the simulated service's answers from its own threads never all ran (waited "
                                       << limit.count() << " ms)";
}

// Whether a work queue and the simulated service came to rest within `limit`: the queue runs what it
// holds, then, `rounds` times, every answer from the service's own threads lands and the queue runs
// what those answers queued. Nothing here waits on a clock but the bound.
[[nodiscard]] inline ::testing::AssertionResult settled(const DispatchQueue& queue,
                                                       std::shared_ptr<sim::SimServiceCore> service, int rounds = 1,
                                                       std::chrono::milliseconds limit = patience()) {
  const bool rested = finishesWithin(
      [queue, service = std::move(service), rounds] {
        queue.sync([] {});
        for (int i = 0; i < rounds; ++i) {
          if (service) service->drain();
          queue.sync([] {});
        }
      },
      limit);
  if (rested) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the queue \"" << queue.label()
                                       << "\" and the simulated service's answer threads never settled (waited "
                                       << limit.count() << " ms)";
}

// A fixture's settle(): settled(), failing the test when the queue and the service never came to rest.
// After that the test has failed, and waiting again would only add up the bounds, so later calls
// return at once.
class Settling {
 public:
  void operator()(const DispatchQueue& queue, std::shared_ptr<sim::SimServiceCore> service, int rounds = 1) {
    if (gaveUp_) return;
    const auto rested = settled(queue, std::move(service), rounds);
    gaveUp_ = !rested;
    EXPECT_TRUE(rested);
  }

 private:
  bool gaveUp_ = false;
};

}  // namespace queldapay::testing
