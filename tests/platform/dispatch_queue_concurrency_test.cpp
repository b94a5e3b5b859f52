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

#include "platform/uncaught_exception.h"
#include "support/bounded.h"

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

// sync runs the task on the calling thread, inside the queue: a task that syncs onto another queue is
// inside both, and the innermost names the thread's queue.
TEST(DispatchQueue, SyncRunsOnTheCallersThreadInsideEveryQueueOnTheWay) {
  const auto serial = DispatchQueue::serial("test.label");
  const auto caller = std::this_thread::get_id();
  struct Seen {
    std::thread::id thread;
    std::string label;
    bool inSerial = false;
    bool inGlobal = false;
  };
  Seen outer;
  Seen inner;
  const auto look = [&](Seen& seen) {
    seen = {std::this_thread::get_id(), DispatchQueue::currentLabel(), serial.isCurrent(),
            DispatchQueue::global().isCurrent()};
  };
  serial.sync([&] {
    look(outer);
    DispatchQueue::global().sync([&] { look(inner); });
  });
  EXPECT_EQ(outer.thread, caller);
  EXPECT_EQ(outer.label, "test.label");
  EXPECT_TRUE(outer.inSerial);
  EXPECT_FALSE(outer.inGlobal);
  EXPECT_EQ(inner.thread, caller);
  EXPECT_EQ(inner.label, DispatchQueue::global().label());
  EXPECT_TRUE(inner.inSerial) << "the serial task has not finished";
  EXPECT_TRUE(inner.inGlobal);
  EXPECT_FALSE(serial.isCurrent());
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

// pthread_exit unwinds the thread's stack as a thread cancellation does. That unwind is no exception
// of the task: it must pass through (catching it and going on aborts the process). Under sync() it
// ends the caller's own thread, and the queue it had the turn of goes on.
TEST_F(DispatchQueueExceptions, AThreadCancellationIsNeverCaughtAsATasksException) {
  const auto reported = std::make_shared<std::atomic<int>>(0);
  DispatchQueue::setUncaughtExceptionHandler([reported](std::exception_ptr) { ++*reported; });
  for (const auto& queue : {DispatchQueue::serial("test.cancelled-serial"), DispatchQueue::concurrent("test.cancelled")}) {
    SCOPED_TRACE(queue.label());
    bool returned = false;
    std::thread caller([&] {
      queue.sync([] { pthread_exit(nullptr); });
      returned = true;
    });
    caller.join();
    EXPECT_FALSE(returned) << "sync returned as if the task had finished";
    EXPECT_TRUE(testing::finishesWithin([&] { queue.sync([] {}); }, std::chrono::seconds(20)))
        << "the queue stayed with the ended thread";
  }
  EXPECT_EQ(reported->load(), 0);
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
[[maybe_unused]] std::size_t threadsOfThisProcess() {
  std::error_code error;
  std::size_t count = 0;
  std::filesystem::directory_iterator it("/proc/self/task", error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) ++count;
  return error ? 0 : count;
}

}  // namespace
}  // namespace queldapay
