#include "queldapay/platform/dispatch_queue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/blocking_wait.h"
#include "platform/uncaught_exception.h"

namespace queldapay {
namespace {

TEST(DispatchQueue, SerialQueueRunsTasksInOrderOneAtATime) {
  auto queue = DispatchQueue::serial("test.serial");
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(DispatchQueue, KnowsTheQueueOfTheRunningTask) {
  auto queue = DispatchQueue::serial("test.label");
  std::string seen;
  bool current = false;
  queue.sync([&] {
    seen = DispatchQueue::currentLabel();
    current = queue.isCurrent();
  });
  EXPECT_EQ(seen, "test.label");
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(DispatchQueue::currentLabel(), "");
}

// Gives the process its default uncaught-exception handler back, whatever a test set.
class DispatchQueueExceptions : public ::testing::Test {
 protected:
  void TearDown() override { DispatchQueue::setUncaughtExceptionHandler(nullptr); }
};

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "not a std::exception";
  }
}

TEST_F(DispatchQueueExceptions, WhatATaskThrowsReachesTheHandlerAndTheQueueGoesOn) {
  // The handler's own: a late report after a failed assertion finds it still there.
  struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> lines;  // the queue's label, then what was thrown
  };
  const auto reports = std::make_shared<Reports>();
  DispatchQueue::setUncaughtExceptionHandler([reports](std::exception_ptr error) {
    std::lock_guard lock(reports->mutex);
    reports->lines.push_back(DispatchQueue::currentLabel() + ": " + describe(error));
    reports->arrived.notify_all();
  });
  for (const auto& queue : {DispatchQueue::serial("test.serial-throw"), DispatchQueue::concurrent("test.throw")}) {
    SCOPED_TRACE(queue.label());
    {
      std::lock_guard lock(reports->mutex);
      reports->lines.clear();
    }
    queue.async([] { throw std::runtime_error("boom"); });
    const auto ran = std::make_shared<std::promise<void>>();
    queue.async([ran] { ran->set_value(); });
    ASSERT_EQ(ran->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the task after the one that threw never ran";
    queue.async([] { throw 42; });

    std::unique_lock lock(reports->mutex);
    auto& lines = reports->lines;
    // The bound only guards against a hang: a passing test never reaches it.
    ASSERT_TRUE(reports->arrived.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= 2; }))
        << lines.size() << " of 2 exceptions reached the handler";
    // A concurrent queue may run the two throwing tasks in either order.
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected{queue.label() + ": boom", queue.label() + ": not a std::exception"};
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(DispatchQueueExceptions, TheDefaultHandlerWritesOneLineOnStandardError) {
  struct Case {
    std::function<void()> raise;
    bool inTask;  // thrown by a task of the queue, or reported by the library outside any task
    std::string line;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("boom"); }, true,
       "queldapay: a task of queue \"test.default\" threw an exception: boom\n"},
      {[] { throw 42; }, true,
       "queldapay: a task of queue \"test.default\" threw something that is not a std::exception\n"},
      {[] { throw std::runtime_error("late"); }, false, "queldapay: a callback threw an exception: late\n"},
      {[] { throw 42; }, false, "queldapay: a callback threw something that is not a std::exception\n"},
  };
  auto queue = DispatchQueue::serial("test.default");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ::testing::internal::CaptureStderr();
    if (c.inTask) {
      queue.async(c.raise);
      queue.sync([] {});  // the report is written before the next task of the queue starts
    } else {
      try {
        c.raise();
      } catch (...) {
        detail::reportUncaught(std::current_exception());
      }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(DispatchQueueExceptions, WhatIsReportedOutsideATaskReachesTheHandlerOnTheReportingThread) {
  struct Report {
    std::string what;
    std::string label;
    std::thread::id thread;
  };
  struct Reports {
    std::mutex mutex;
    std::vector<Report> all;
  };
  const auto reports = std::make_shared<Reports>();
  DispatchQueue::setUncaughtExceptionHandler([reports](std::exception_ptr error) {
    std::lock_guard lock(reports->mutex);
    reports->all.push_back({describe(error), DispatchQueue::currentLabel(), std::this_thread::get_id()});
  });
  std::thread::id reporter;
  std::thread([&reporter] {
    reporter = std::this_thread::get_id();
    detail::reportUncaught(std::make_exception_ptr(std::runtime_error("from a callback")));
  }).join();
  std::lock_guard lock(reports->mutex);
  ASSERT_EQ(reports->all.size(), 1u);
  EXPECT_EQ(reports->all.front().what, "from a callback");
  EXPECT_EQ(reports->all.front().label, "");
  EXPECT_EQ(reports->all.front().thread, reporter);
}

TEST_F(DispatchQueueExceptions, SyncRethrowsToItsCallerAndNotToTheHandler) {
  const auto reported = std::make_shared<std::atomic<int>>(0);
  DispatchQueue::setUncaughtExceptionHandler([reported](std::exception_ptr) { ++*reported; });
  for (const auto& queue : {DispatchQueue::serial("test.sync-throw"), DispatchQueue::global()}) {
    SCOPED_TRACE(queue.label());
    EXPECT_THROW(queue.sync([] { throw std::out_of_range("sync"); }), std::out_of_range);
    int ran = 0;
    queue.sync([&] { ran = 1; });
    EXPECT_EQ(ran, 1);
  }
  EXPECT_EQ(reported->load(), 0);
}

// pthread_exit unwinds the worker's stack as a thread cancellation does. That unwind is no
// exception of the task: it must pass through (catching it and going on aborts the process), and
// the caller of sync() learns that the task never finished rather than waiting for ever.
TEST_F(DispatchQueueExceptions, AThreadCancellationIsNeverCaughtAsATasksException) {
  const auto reported = std::make_shared<std::atomic<int>>(0);
  DispatchQueue::setUncaughtExceptionHandler([reported](std::exception_ptr) { ++*reported; });
  auto queue = DispatchQueue::concurrent("test.cancelled");
  try {
    queue.sync([] { pthread_exit(nullptr); });
    ADD_FAILURE() << "sync returned as if the task had finished";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
  EXPECT_EQ(reported->load(), 0);
  int ran = 0;
  queue.sync([&] { ran = 1; });
  EXPECT_EQ(ran, 1);
}

// Each cancelled task ends its worker, and a serial queue's drain with it.
TEST_F(DispatchQueueExceptions, AQueueGoesOnAfterItsTasksThreadsAreCancelled) {
  const auto reported = std::make_shared<std::atomic<int>>(0);
  DispatchQueue::setUncaughtExceptionHandler([reported](std::exception_ptr) { ++*reported; });
  struct Case {
    DispatchQueue queue;
    int cancelled;
  };
  const Case cases[] = {
      {DispatchQueue::serial("test.serial-cancelled"), 3},
      // More than the pool's cap of 256 workers: a pool that kept counting its cancelled workers
      // would have none left.
      {DispatchQueue::global(), 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue.label());
    for (int i = 0; i < c.cancelled; ++i) c.queue.async([] { pthread_exit(nullptr); });
    const auto ran = std::make_shared<std::promise<void>>();
    c.queue.async([ran] { ran->set_value(); });
    // The bound only guards against a hang: a passing test never reaches it.
    ASSERT_EQ(ran->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the task after the cancelled ones never ran";
  }
  EXPECT_EQ(reported->load(), 0);
}

// Tasks that wait until a task posted after them opens it. Shared with the tasks, which outlive the
// test when it fails.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int passed = 0;

  void passWhenOpen() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
    ++passed;
    changed.notify_all();
  }
  void openNow() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Whether `count` tasks passed, with a message where they did not. The bound only guards against a
  // hang: a passing test never reaches it. The gate is left open, so that whatever still waits frees
  // its worker for the rest of the suite.
  ::testing::AssertionResult passedAll(int count) {
    std::unique_lock lock(mutex);
    const bool all = changed.wait_for(lock, std::chrono::seconds(20), [&] { return passed == count; });
    const bool opened = open;
    open = true;
    changed.notify_all();
    if (all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pool starved: the opening task " << (opened ? "ran" : "never ran")
                                         << ", and " << passed << " of " << count << " waiting tasks finished";
  }
};

TEST(DispatchQueue, GlobalPoolGrowsWhenEveryWorkerIsBlocked) {
  // More blocked tasks than any machine has cores: each waits for the last one to run.
  constexpr int kBlocked = 64;
  const auto gate = std::make_shared<Gate>();
  for (int i = 0; i < kBlocked; ++i) DispatchQueue::global().async([gate] { gate->passWhenOpen(); });
  DispatchQueue::global().async([gate] { gate->openNow(); });
  EXPECT_TRUE(gate->passedAll(kBlocked));
}

// Linux's count of this process's threads, or 0 where it cannot be read.
std::size_t threadsOfThisProcess() {
  std::error_code error;
  std::size_t count = 0;
  std::filesystem::directory_iterator it("/proc/self/task", error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) ++count;
  return error ? 0 : count;
}

TEST(DispatchQueue, TasksInABlockingWaitDoNotStarveThePool) {
  // More than the pool's cap of 256 workers, each waiting for the task posted after them all.
  constexpr int kWaiting = 300;
  constexpr std::size_t kCap = 256;
  const auto gate = std::make_shared<Gate>();
  for (int i = 0; i < kWaiting; ++i) {
    DispatchQueue::global().async([gate] {
      detail::BlockingWait waiting;
      gate->passWhenOpen();
    });
  }
  const auto threadsWhileAllWait = std::make_shared<std::atomic<std::size_t>>(0);
  DispatchQueue::global().async([gate, threadsWhileAllWait] {
    threadsWhileAllWait->store(threadsOfThisProcess());
    gate->openNow();
  });
  ASSERT_TRUE(gate->passedAll(kWaiting));

  // When the opening task counted the process's threads, at least kWaiting + 1 of them were the
  // pool's; once idle, the pool keeps no more than kCap.
  const auto peak = threadsWhileAllWait->load();
  if (peak == 0) GTEST_SKIP() << "this system does not list a process's threads";
  const auto bound = peak - (kWaiting + 1 - kCap);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threadsOfThisProcess() > bound && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(threadsOfThisProcess(), bound) << "the pool kept its surplus workers after the burst";
}

}  // namespace
}  // namespace queldapay
