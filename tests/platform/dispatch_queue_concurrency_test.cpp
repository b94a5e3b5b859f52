#include "queldapay/platform/dispatch_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "support/process_threads.h"
#include "support/stuck_waits.h"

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

using testing::eventually;
using testing::finishesWithin;
using testing::StuckWaits;
using testing::threadCount;
using testing::threadEnded;

// A signal between a task and the test; shared, as tasks may outlive a failed test.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool given = false;

  void give() {
    std::lock_guard lock(mutex);
    given = true;
    changed.notify_all();
  }
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return given; });
  }
};

// Runs `scenario` alone in a new process (the "threadsafe" style re-runs this test there), where the
// pool is fresh and whatever a fault breaks, or crashes, stays out of the rest of the suite. The
// scenario returns what went wrong, or the empty text.
void inAFreshProcess(const std::function<std::string()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto fault = scenario();
        if (!fault.empty()) std::fputs((fault + "\n").c_str(), stderr);
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A caller cancelled while sync() waits for its turn unwinds, and destroys its task on the way: the
// queue must never run what is left of that task, and must go on with later ones. Run where a crash
// stays out of the suite: a queue that keeps the task's reference runs a destroyed object.
TEST(DispatchQueueInAFreshProcess, TheTaskOfACancelledSyncCallerNeverRuns) {
  inAFreshProcess([]() -> std::string {
    const auto queue = DispatchQueue::serial("test.cancelled-caller");
    const auto busy = std::make_shared<Signal>();
    const auto release = std::make_shared<Signal>();
    queue.async([busy, release] {
      busy->give();
      (void)release->waitFor(std::chrono::seconds(20));
    });
    if (!busy->waitFor(std::chrono::seconds(10))) return "the queue never ran its first task";

    struct Seen {
      std::atomic<bool> calling{false};
      std::atomic<bool> ran{false};
      std::atomic<bool> intact{true};
    };
    const auto seen = std::make_shared<Seen>();
    const std::string text(200, 'q');
    const auto caller = std::make_shared<std::thread>([queue, seen, text] {
      // On the heap, where what the unwind destroys stays readable (a thread's stack does not, once
      // the thread ends): a queue that kept a reference to it runs a destroyed object.
      const auto task = std::make_unique<DispatchQueue::Task>([text, seen] {
        seen->ran = true;
        if (text != std::string(200, 'q')) seen->intact = false;
      });
      seen->calling = true;
      // Nothing from here to the wait for the turn acts on a cancellation: it strikes in that wait.
      queue.sync(*task);
    });
    if (!eventually([&] { return seen->calling.load(); })) return "the caller never started";
    pthread_cancel(caller->native_handle());
    if (!finishesWithin([caller] { caller->join(); })) return "the cancelled caller never ended";

    release->give();
    const auto later = std::make_shared<Signal>();
    queue.async([later] { later->give(); });
    if (!later->waitFor(std::chrono::seconds(10))) return "the queue never ran the task after the cancelled caller's";
    if (!seen->ran) return "";
    return seen->intact ? "the queue ran the task of a caller that had unwound"
                        : "the queue ran the task of a caller that had unwound, and its text was garbage";
  });
}

// As many tasks of the global queue as the pool's cap of busy workers lets run at once each call
// sync() onto one serial queue: the serial queue's turn must not wait for a worker of the pool,
// which has none left to give.
TEST(DispatchQueue, SyncFromEveryBusyWorkerGetsItsTurn) {
  constexpr int kTasks = 300;
  constexpr int kCap = 256;
  // Outlives its callers: one cancelled to free a starved pool leaves the queue a reference to it.
  static const DispatchQueue::Task nothing = [] {};
  // Tasks queued between the syncs need a worker to run them before the next caller's turn comes,
  // while every worker may be a caller that waits for it.
  for (const bool tasksBetween : {false, true}) {
    SCOPED_TRACE(tasksBetween ? "with tasks queued between the syncs" : "onto an idle queue");
    struct Progress {
      std::mutex mutex;
      std::condition_variable changed;
      int started = 0;
      int done = 0;
    };
    const auto progress = std::make_shared<Progress>();
    const auto target = DispatchQueue::serial("test.idle-target");
    const StuckWaits stuck;
    // A pool that runs fewer at once lets them go on one by one after a while.
    const auto allBusyOrLate = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < kTasks; ++i) {
      DispatchQueue::global().async([progress, target, stuck, allBusyOrLate, tasksBetween] {
        {
          std::unique_lock lock(progress->mutex);
          ++progress->started;
          progress->changed.notify_all();
          progress->changed.wait_until(lock, allBusyOrLate, [&] { return progress->started >= kCap; });
        }
        if (tasksBetween) target.async(nothing);
        {
          const StuckWaits::Scope waiting(stuck);
          target.sync(nothing);
        }
        std::lock_guard lock(progress->mutex);
        ++progress->done;
        progress->changed.notify_all();
      });
    }
    std::unique_lock lock(progress->mutex);
    if (progress->changed.wait_for(lock, std::chrono::seconds(10), [&] { return progress->done == kTasks; })) continue;
    ADD_FAILURE() << progress->done << " of " << kTasks << " tasks (" << progress->started
                  << " started) came back from sync() within 10 s: the serial queue's turn waited for a worker";
    lock.unlock();
    const auto cancelled = static_cast<int>(stuck.cancelAll());
    lock.lock();
    (void)progress->changed.wait_for(lock, std::chrono::seconds(20),
                                     [&] { return progress->done + cancelled >= kTasks; });
  }
}

// sync() onto the serial queue whose task the calling thread is inside, at any depth, could only wait
// for itself: it throws at once, naming the queue, and the task goes on.
TEST(DispatchQueue, SyncOntoTheSerialQueueRunningTheCallerThrowsAtOnce) {
  using Via = std::function<void(const DispatchQueue::Task&)>;
  const struct {
    const char* name;
    Via via;
  } cases[] = {
      {"directly", [](const DispatchQueue::Task& call) { call(); }},
      {"through the global queue", [](const DispatchQueue::Task& call) { DispatchQueue::global().sync(call); }},
      {"through another serial queue",
       [](const DispatchQueue::Task& call) { DispatchQueue::serial("test.in-between").sync(call); }},
  };
  // All started before any is waited for: where they deadlock, they share one bound.
  std::vector<std::pair<DispatchQueue, std::future<std::string>>> runs;
  for (const auto& c : cases) {
    const auto queue = DispatchQueue::serial(std::string("test.reentered ") + c.name);
    const auto outcome = std::make_shared<std::promise<std::string>>();
    runs.emplace_back(queue, outcome->get_future());
    queue.async([queue, via = c.via, outcome] {
      std::string thrown = "nothing";
      via([&] {
        try {
          queue.sync([] {});
        } catch (const std::logic_error& e) {
          thrown = std::string("std::logic_error: ") + e.what();
        } catch (const std::exception& e) {
          thrown = std::string("another exception: ") + e.what();
        }
      });
      outcome->set_value(thrown);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto& [queue, outcome] = runs[i];
    if (outcome.wait_until(deadline) != std::future_status::ready) {
      ADD_FAILURE() << "the task that called sync() onto its own queue never went on";
      continue;
    }
    EXPECT_THAT(outcome.get(), ::testing::AllOf(::testing::StartsWith("std::logic_error: "),
                                                ::testing::HasSubstr(queue.label())));
  }
}

// A task cancels its own thread and returns before any cancellation point, so that the cancellation
// is acted on outside it, in the worker's wait for work: the pool's counts must stay right, and tasks
// that wait for one another must all get a worker. Each in a process of its own, where the pool is
// fresh: a pool that counts a gone worker as idle is one no later test could trust.
TEST(DispatchQueueInAFreshProcess, ACancellationBetweenTasksLeavesThePoolServing) {
  const struct {
    const char* name;
    DispatchQueue queue;
  } cases[] = {{"a task of the global queue", DispatchQueue::global()},
               {"a task of a serial queue", DispatchQueue::serial("test.cancelling")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inAFreshProcess([queue = c.queue]() -> std::string {
      const auto worker = std::make_shared<std::atomic<pid_t>>(0);
      queue.async([worker] {
        worker->store(gettid());
        pthread_cancel(pthread_self());
      });
      if (!eventually([&] { return worker->load() != 0; })) return "the cancelling task never ran";
      // The tasks below must not meet that worker before it ends; a pool that keeps it serving is
      // free to (the bound is no expectation).
      (void)eventually([&] { return threadEnded(worker->load()); }, std::chrono::seconds(5));

      // More than any machine starts the pool with.
      constexpr int kTogether = 20;
      struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
      };
      const auto meeting = std::make_shared<Meeting>();
      for (int i = 0; i < kTogether; ++i) {
        DispatchQueue::global().async([meeting] {
          std::unique_lock lock(meeting->mutex);
          ++meeting->arrived;
          meeting->changed.notify_all();
          meeting->changed.wait_for(lock, std::chrono::seconds(20), [&] { return meeting->arrived == kTogether; });
        });
      }
      std::unique_lock lock(meeting->mutex);
      if (meeting->changed.wait_for(lock, std::chrono::seconds(10), [&] { return meeting->arrived == kTogether; })) {
        return "";
      }
      return std::to_string(meeting->arrived) + " of " + std::to_string(kTogether) +
             " tasks that wait for one another got a worker within 10 s";
    });
  }
}

// After a burst, the workers it took go as they stay idle, down to about the machine's cores. In a
// process of its own, so that no other test's threads come and go meanwhile.
TEST(DispatchQueueInAFreshProcess, IdleWorkersGoAfterABurst) {
  inAFreshProcess([]() -> std::string {
    // The pool has no worker yet: these are the process's own threads (a sanitizer's among them).
    const auto before = threadCount();
    if (before == 0) return "";  // this system does not list a process's threads
    constexpr int kBurst = 300;
    const auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kBurst; ++i) {
      DispatchQueue::global().async([done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done->fetch_add(1);
      });
    }
    if (!eventually([&] { return done->load() == kBurst; }, std::chrono::seconds(20))) return "the burst never ended";
    const auto peak = threadCount();
    // The pool's floor of about a worker per core, and a few threads still on their way out.
    const auto bound = before + std::max<std::size_t>(2, std::thread::hardware_concurrency()) + 8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threadCount() > bound && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto after = threadCount();
    if (after <= bound) return "";
    return std::to_string(after) + " threads 30 s after a burst that took " + std::to_string(peak) + " (at most " +
           std::to_string(bound) + " expected): the idle workers stayed";
  });
}

}  // namespace
}  // namespace queldapay
