/*
 * Exercises a box that hands values from pushing threads to popping ones: values come out in push
 * order, and a pop with nothing to take throws a timeout PayError once its seconds are over.
 * Copies of a box share one queue, which is how the lambdas here push into the box that the test
 * pops from. Waits that should succeed are bounded by the suite's patience, so a lost wake-up
 * fails the test instead of hanging it.
 */
#include "queldapay/tool/pay_sync_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded.h"
#include "support/patience.h"
#include "support/scoped_thread.h"

namespace queldapay {
namespace {

using namespace std::chrono_literals;

// False means that a value came or that the PayError was of another kind; other exceptions pass
// through to the test.
bool popTimesOut(const PaySyncValue<std::string>& box, double timeout) {
  try {
    (void)box.pop(timeout);
    return false;
  } catch (const PayError& e) {
    return e.kind() == PayError::Kind::timeout;
  }
}

TEST(PaySyncValue, PopsInPushOrderWithoutWaiting) {
  PaySyncValue<std::string> box;
  box.push("a");
  box.push("b");
  // A pop that waited out its time-out with a value there would take the whole of it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(box.pop(testing::patienceSeconds()), "a");
  EXPECT_EQ(box.pop(testing::patienceSeconds()), "b");
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::patience());
}

TEST(PaySyncValue, TimesOutThenHandsALatePushToTheNextPop) {
  PaySyncValue<std::string> box;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(popTimesOut(box, 0.1));
  // The clock was read before the pop began, so the elapsed time covers the full 0.1 s wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  box.push("late");
  EXPECT_EQ(box.pop(0.1), "late");
}

TEST(PaySyncValue, WakesWhenAnotherThreadPushes) {
  PaySyncValue<std::string> box;
  testing::ScopedThread pusher([box] {
    // Gives the pop time to block first, so that the push has a waiter to wake.
    std::this_thread::sleep_for(50ms);
    box.push("v");
  });
  EXPECT_EQ(box.pop(testing::patienceSeconds()), "v");
  pusher.join();
}

// Time-outs past what 64-bit nanoseconds hold saturate instead of wrapping into the past.
TEST(PaySyncValue, HugeAndInfiniteTimeOutsWaitForTheValue) {
  // 1e10 s is 1e19 ns, already above the signed 64-bit limit of about 9.22e18.
  for (const double timeout : {1e10, 1e300, std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(timeout);
    PaySyncValue<std::string> box;
    testing::ScopedThread pusher([box] {
      std::this_thread::sleep_for(20ms);
      box.push("v");
    });
    // The pop's own: a pop that never returns outlives the test.
    const auto popped = std::make_shared<std::optional<std::string>>();
    const bool returned = testing::finishesWithin([box, timeout, popped] {
      try {
        *popped = box.pop(timeout);
      } catch (const PayError&) {
      }
    });
    pusher.join();
    ASSERT_TRUE(returned) << "the pop never took the value pushed 20 ms after it began";
    EXPECT_EQ(*popped, std::optional<std::string>("v"));
  }
}

TEST(PaySyncValue, NegativeAndNaNTimeOutsDoNotWait) {
  // NaN compares false with everything, so a plain test for timeout <= 0 would let it through.
  for (const double timeout : {-1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                               -0.0}) {
    SCOPED_TRACE(timeout);
    PaySyncValue<std::string> box;
    const auto timedOut = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(testing::finishesWithin([box, timeout, timedOut] { *timedOut = popTimesOut(box, timeout); }))
        << "the pop waited for a value";
    EXPECT_TRUE(timedOut->load());
    box.push("queued");
    // A value already queued is handed over even when the time-out allows no waiting.
    EXPECT_EQ(box.pop(timeout), "queued");
  }
}

TEST(PaySyncValue, AnInitialCountWithNothingQueuedTimesOut) {
  // The count of 1 has no value behind it, so the pop must not try to take one.
  PaySyncValue<std::string> box(1);
  EXPECT_TRUE(popTimesOut(box, 0.01));
  box.push("x");
  EXPECT_EQ(box.pop(0.1), "x");
}

TEST(PaySyncValue, APushThatOutlivesItsWaiterIsSafe) {
  // Declared outside the block so that the thread is still running when the test's own box is
  // destroyed.
  std::optional<testing::ScopedThread> late;
  {
    PaySyncValue<std::string> box;
    EXPECT_TRUE(popTimesOut(box, 0.01));
    late.emplace([box] {  // the completion owns its copy of the box
      std::this_thread::sleep_for(20ms);
      box.push("after");
    });
  }
  late->join();
}

TEST(PaySyncValue, ConcurrentPopsTakeDistinctValues) {
  PaySyncValue<int> box;
  constexpr int kValues = 200;
  std::mutex mutex;
  std::multiset<int> seen;
  std::vector<testing::ScopedThread> poppers;
  for (int t = 0; t < 4; ++t) {
    poppers.emplace_back([&] {
      // Four poppers take 50 values each, matching the 200 pushed, so none is left waiting.
      for (int i = 0; i < kValues / 4; ++i) {
        const int v = box.pop(testing::patienceSeconds());
        std::lock_guard lock(mutex);
        seen.insert(v);
      }
    });
  }
  testing::ScopedThread pusher([&] {
    for (int i = 0; i < kValues; ++i) box.push(i);
  });
  pusher.join();
  // After these joins no thread touches the set, so it is read without the mutex.
  for (auto& t : poppers) t.join();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kValues));
  for (int i = 0; i < kValues; ++i) EXPECT_EQ(seen.count(i), 1u);
}

}  // namespace
}  // namespace queldapay
