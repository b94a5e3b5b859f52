#include "queldapay/platform/dispatch_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/overcommit.h"
#include "platform/dispatch/pool.h"
#include "platform/no_destructor.h"
#include "platform/scope_exit.h"
#include "platform/uncaught_exception.h"
#include "support/bounded.h"
#include "support/fresh_process.h"
#include "support/latch.h"
#include "support/log_line.h"
#include "support/patience.h"
#include "support/process_threads.h"
#include "support/scoped_thread.h"
#include "support/stuck_waits.h"
#include "support/thread_start_refusal.h"

namespace queldapay {
namespace {

TEST(DispatchQueue, SerialQueueRunsTasksInOrderOneAtATime) {
  auto queue = DispatchQueue::serial("test.serial");
  // The tasks' own: they may outlive a test that gave up on them.
  struct Runs {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
  };
  const auto runs = std::make_shared<Runs>();
  for (int i = 0; i < 100; ++i) {
    queue.async([runs, i] {
      if (runs->running.fetch_add(1) != 0) runs->overlapped = true;
      runs->order.push_back(i);
      runs->running.fetch_sub(1);
    });
  }
  ASSERT_TRUE(testing::flushed(queue));
  EXPECT_FALSE(runs->overlapped);
  ASSERT_EQ(runs->order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(runs->order[static_cast<std::size_t>(i)], i);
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
    ASSERT_EQ(ran->get_future().wait_for(testing::patience()), std::future_status::ready)
        << "the task after the one that threw never ran";
    queue.async([] { throw 42; });

    std::unique_lock lock(reports->mutex);
    auto& lines = reports->lines;
    // The bound only guards against a hang: a passing test never reaches it.
    ASSERT_TRUE(reports->arrived.wait_for(lock, testing::patience(), [&] { return lines.size() >= 2; }))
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
      // A line of its own that the exception's text would forge.
      {[] { throw std::runtime_error("boom\nqueldapay: a callback threw \xC2\x85nothing"); }, true,
       "queldapay: a task of queue \"test.default\" threw an exception: boom queldapay: a callback threw  nothing\n"},
      {[] { throw std::runtime_error("late"); }, false, "queldapay: a callback threw an exception: late\n"},
      {[] { throw 42; }, false, "queldapay: a callback threw something that is not a std::exception\n"},
  };
  auto queue = DispatchQueue::serial("test.default");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ::testing::internal::CaptureStderr();
    auto reportWritten = ::testing::AssertionSuccess();
    if (c.inTask) {
      queue.async(c.raise);
      reportWritten = testing::flushed(queue);  // the report is written before the next task of the queue starts
    } else {
      try {
        c.raise();
      } catch (...) {
        detail::reportUncaught(std::current_exception());
      }
    }
    // Given back before anything fails, so that later failures of the run are seen.
    const auto written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reportWritten);
    EXPECT_EQ(written, c.line);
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
  testing::ScopedThread([&reporter] {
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
    testing::ScopedThread caller([&] {
      queue.sync([] { pthread_exit(nullptr); });
      returned = true;
    });
    caller.join();
    EXPECT_FALSE(returned) << "sync returned as if the task had finished";
    EXPECT_TRUE(testing::flushed(queue)) << "the queue stayed with the ended thread";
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
    ASSERT_EQ(ran->get_future().wait_for(testing::patience()), std::future_status::ready)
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
    const bool all = changed.wait_for(lock, testing::patience(), [&] { return passed == count; });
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
using testing::flushed;
using testing::inAFreshProcess;
using testing::Latch;
using testing::StuckWaits;
using testing::threadCount;
using testing::threadEnded;

// Keeps a serial queue busy with a task until the returned signal is given; none when the task never
// started.
std::shared_ptr<Latch> occupy(const DispatchQueue& queue) {
  const auto busy = std::make_shared<Latch>();
  const auto release = std::make_shared<Latch>();
  queue.async([busy, release] {
    busy->open();
    // Longer than any wait of a test that releases it: only a failed test leaves it to the bound.
    (void)release->waitFor(testing::patience(std::chrono::seconds(90)));
  });
  return busy->waitFor() ? release : nullptr;
}

// A caller cancelled while sync() waits for its turn unwinds, and destroys its task on the way: the
// queue must never run what is left of that task, and must go on with later ones. Run where a crash
// stays out of the suite: a queue that keeps the task's reference runs a destroyed object.
TEST(DispatchQueueInAFreshProcess, TheTaskOfACancelledSyncCallerNeverRuns) {
  inAFreshProcess([]() -> std::string {
    const auto queue = DispatchQueue::serial("test.cancelled-caller");
    const auto release = occupy(queue);
    if (!release) return "the queue never ran its first task";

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

    release->open();
    const auto later = std::make_shared<Latch>();
    queue.async([later] { later->open(); });
    if (!later->waitFor()) return "the queue never ran the task after the cancelled caller's";
    if (!seen->ran) return "";
    return seen->intact ? "the queue ran the task of a caller that had unwound"
                        : "the queue ran the task of a caller that had unwound, and its text was garbage";
  });
}

// As many tasks of the global queue as the pool's cap lets run at once each wait for one serial
// queue: the serial queue's turn must not wait for a worker of the pool, which has none left to give.
TEST(DispatchQueue, EveryBusyWorkerWaitingForASerialQueueGetsItsTurn) {
  constexpr int kTasks = 300;
  constexpr int kCap = 256;
  // Outlives its callers: one cancelled to free a starved pool leaves the queue a reference to it.
  static const DispatchQueue::Task nothing = [] {};
  enum class Wait { sync, syncWithTasksBetween, asyncAndWait };
  const struct {
    Wait wait;
    const char* name;
  } cases[] = {
      {Wait::sync, "sync() onto an idle queue"},
      // Tasks queued between the syncs need a worker to run them before the next caller's turn comes,
      // while every worker may be a caller that waits for it.
      {Wait::syncWithTasksBetween, "sync() with tasks queued between the syncs"},
      // The queue's drain needs a thread that the cap of ordinary work does not give.
      {Wait::asyncAndWait, "async() and a wait for the task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wait = c.wait;
    struct Progress {
      std::mutex mutex;
      std::condition_variable changed;
      int started = 0;
      int done = 0;   // came back from the wait
      int ended = 0;  // left the task, also cancelled
    };
    const auto progress = std::make_shared<Progress>();
    const auto target = DispatchQueue::serial("test.idle-target");
    const StuckWaits stuck;
    // A pool that runs fewer at once lets them go on one by one after a while.
    const auto allBusyOrLate = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < kTasks; ++i) {
      DispatchQueue::global().async([progress, target, stuck, allBusyOrLate, wait] {
        const detail::ScopeExit leaving([&progress = *progress] {
          std::lock_guard lock(progress.mutex);
          ++progress.ended;
          progress.changed.notify_all();
        });
        {
          std::unique_lock lock(progress->mutex);
          ++progress->started;
          progress->changed.notify_all();
          progress->changed.wait_until(lock, allBusyOrLate, [&] { return progress->started >= kCap; });
        }
        if (wait == Wait::syncWithTasksBetween) target.async(nothing);
        {
          const StuckWaits::Scope waiting(stuck);
          if (wait == Wait::asyncAndWait) {
            const auto ran = std::make_shared<Latch>();
            target.async([ran] { ran->open(); });
            (void)ran->waitFor(testing::patience(std::chrono::seconds(90)));
          } else {
            target.sync(nothing);
          }
        }
        std::lock_guard lock(progress->mutex);
        ++progress->done;
      });
    }
    std::unique_lock lock(progress->mutex);
    if (progress->changed.wait_for(lock, testing::patience(), [&] { return progress->ended == kTasks; }) &&
        progress->done == kTasks) {
      continue;
    }
    ADD_FAILURE() << progress->done << " of " << kTasks << " tasks (" << progress->started
                  << " started) came back: the serial queue's turn waited for a worker";
    lock.unlock();
    (void)stuck.cancelAll();
    lock.lock();
    (void)progress->changed.wait_for(lock, testing::patience(), [&] { return progress->ended == kTasks; });
  }
}

// sync() onto the serial queue whose task the calling thread is inside, at any depth, could only wait
// for itself: it throws at once, naming the queue on one line whatever its label holds, and the task
// goes on.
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
    // A label that would forge a line of its own in a log.
    const auto queue = DispatchQueue::serial(std::string("test.reentered ") + c.name + "\nforged:\xC2\x85line");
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
  const auto deadline = std::chrono::steady_clock::now() + testing::patience();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto& [queue, outcome] = runs[i];
    if (outcome.wait_until(deadline) != std::future_status::ready) {
      ADD_FAILURE() << "the task that called sync() onto its own queue never went on";
      continue;
    }
    EXPECT_THAT(outcome.get(),
                ::testing::AllOf(::testing::StartsWith("std::logic_error: "),
                                 ::testing::HasSubstr(std::string("test.reentered ") + cases[i].name + " forged: line"),
                                 ::testing::Not(::testing::HasSubstr("\n")), ::testing::Not(::testing::HasSubstr("\x85"))));
  }
}

// A task cancels its own thread and returns before any cancellation point, so that the cancellation
// is acted on outside it, by the loop that ran it, between tasks (the worker's, or the serial queue's
// drain on that worker), where it ends the worker: the pool's counts must stay right, and tasks that
// wait for one another must all get a worker. Each in a process of its own, where the pool is fresh: a
// pool that counts a gone worker as idle is one no later test could trust.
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
          meeting->changed.wait_for(lock, testing::patience(std::chrono::seconds(90)),
                                    [&] { return meeting->arrived == kTogether; });
        });
      }
      std::unique_lock lock(meeting->mutex);
      if (meeting->changed.wait_for(lock, testing::patience(), [&] { return meeting->arrived == kTogether; })) {
        return "";
      }
      return std::to_string(meeting->arrived) + " of " + std::to_string(kTogether) +
             " tasks that wait for one another got a worker";
    });
  }
}

// Another thread that cancels the thread asking it to, while the asker waits at a cancellation point
// (a condition wait) until the cancellation has gone. It starts with the first use, which a scenario
// makes before it refuses thread starts.
class Canceller {
 public:
  static Canceller& instance() {
    static detail::NoDestructor<Canceller> canceller;  // its thread outlives every scope
    return *canceller;
  }

  void cancelThisThreadFromOutside() {
    std::unique_lock lock(mutex_);
    asked_.push_back(pthread_self());
    const auto ticket = ++tickets_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return served_ >= ticket; });
  }

 private:
  friend class detail::NoDestructor<Canceller>;
  Canceller() {
    std::thread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        changed_.wait(lock, [&] { return !asked_.empty(); });
        pthread_cancel(asked_.front());
        asked_.pop_front();
        ++served_;
        changed_.notify_all();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<pthread_t> asked_;
  std::uint64_t tickets_ = 0;
  std::uint64_t served_ = 0;
};

// What a task can leave on its thread for cancellation: from its own code, from its captures'
// destructors, which run once it has returned, or from the handler that hears what it threw. Whatever
// it is, it belongs to that task's thread.
struct Leaving {
  const char* name;
  std::function<void()> body;
  // Run by the destructor of each of `captures` captures, given how many were destroyed before it;
  // empty for none.
  std::function<void(int)> atRelease = {};
  int captures = 1;
  // Run once in the scenario's process, before any task and before thread starts are refused.
  std::function<void()> setUp = {};
};
const Leaving kLeavings[] = {
    {.name = "cancels its thread and returns", .body = [] { pthread_cancel(pthread_self()); }},
    // Acted on in the destructor, the cancellation would unwind out of a noexcept function.
    {.name = "cancels its thread and has a capture whose destructor passes a cancellation point",
     .body = [] { pthread_cancel(pthread_self()); },
     .atRelease = [](int) { usleep(100); }},
    {.name = "has a capture whose destructor cancels its thread",
     .body = [] {},
     .atRelease = [](int) { pthread_cancel(pthread_self()); }},
    {.name = "has two captures: the first destroyed cancels its thread, the next passes a cancellation point",
     .body = [] {},
     .atRelease =
         [](int before) {
           if (before == 0) {
             pthread_cancel(pthread_self());
           } else {
             usleep(100);
           }
         },
     .captures = 2},
    {.name = "is cancelled from another thread while a capture's destructor waits at a cancellation point",
     .body = [] {},
     .atRelease =
         [](int) {
           Canceller::instance().cancelThisThreadFromOutside();
           usleep(100);
         },
     .setUp = [] { (void)Canceller::instance(); }},
    // The handler runs inside the queue's handling of what the task threw: a second unwind there
    // would end the process.
    {.name = "cancels its thread and throws, beside a handler that writes a log line",
     .body =
         [] {
           pthread_cancel(pthread_self());
           throw std::runtime_error("thrown by a task that cancelled its own thread");
         },
     .setUp =
         [] {
           DispatchQueue::setUncaughtExceptionHandler([](const std::exception_ptr&) { testing::writeALogLine(); });
         }},
    {.name = "cancels its thread with cancellation disabled and leaves it disabled and asynchronous",
     .body =
         [] {
           pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
           pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
           pthread_cancel(pthread_self());
         }},
    {.name = "leaves cancellation asynchronous, with none pending",
     .body = [] { pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr); }},
};

// `first`, then what `leaving` does.
DispatchQueue::Task taskThat(const Leaving& leaving, std::function<void()> first = {}) {
  struct OnRelease {
    std::function<void(int)> act;
    std::shared_ptr<std::atomic<int>> destroyed;
    ~OnRelease() {
      if (act) act(destroyed->fetch_add(1));
    }
  };
  const auto destroyed = std::make_shared<std::atomic<int>>(0);
  std::vector<std::shared_ptr<OnRelease>> captures;
  for (int i = 0; i < (leaving.atRelease ? leaving.captures : 0); ++i) {
    auto capture = std::make_shared<OnRelease>();
    capture->act = leaving.atRelease;
    capture->destroyed = destroyed;
    captures.push_back(std::move(capture));
  }
  return [first = std::move(first), body = leaving.body, captures = std::move(captures)] {
    if (first) first();
    body();
  };
}

// What became of the tasks queued after those that leave something on their thread. Each passes a
// cancellation point, where a cancellation left pending would unwind it half-way.
struct Followers {
  std::atomic<int> finished{0};
  std::atomic<int> cutShort{0};
  std::atomic<int> foundAltered{0};  // found cancellation disabled or asynchronous on their thread

  static DispatchQueue::Task follower(const std::shared_ptr<Followers>& self) {
    return [self] {
      bool done = false;
      const detail::ScopeExit ended([&] { (done ? self->finished : self->cutShort).fetch_add(1); });
      // As a task that counts on cancellation sets it, and looks at what it found.
      int state = PTHREAD_CANCEL_ENABLE;
      int type = PTHREAD_CANCEL_DEFERRED;
      pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
      pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
      if (state != PTHREAD_CANCEL_ENABLE || type != PTHREAD_CANCEL_DEFERRED) self->foundAltered.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done = true;
    };
  }
  // Whether `count` of them ended, a bound only a fault reaches; the empty text when each finished on
  // a thread as a new thread is.
  std::string fault(int count) const {
    if (!testing::eventually([&] { return finished.load() + cutShort.load() == count; })) {
      return std::to_string(finished.load() + cutShort.load()) + " of " + std::to_string(count) +
             " tasks after those ended";
    }
    if (cutShort.load() == 0 && foundAltered.load() == 0) return "";
    return std::to_string(cutShort.load()) + " of " + std::to_string(count) +
           " tasks after those were cut short by a cancellation left pending, and " +
           std::to_string(foundAltered.load()) + " found cancellation disabled or asynchronous";
  }
};

// Each task that leaves something on its thread is followed by one that must not inherit it; on a
// serial queue it is always the same worker's next task, on the global queue often enough in 100
// pairs. Each in a process of its own, where a task's cancellation acted on in a destructor ends the
// process (std::terminate).
TEST(DispatchQueueInAFreshProcess, WhatATaskLeavesOnItsThreadEndsItsWorkerAndSparesTheNextTask) {
  const struct {
    const char* name;
    DispatchQueue queue;
    int pairs;
  } queues[] = {{"a serial queue", DispatchQueue::serial("test.pending-cancel"), 50},
                {"the global queue", DispatchQueue::global(), 100}};
  for (const auto& q : queues) {
    for (const auto& leaving : kLeavings) {
      SCOPED_TRACE(std::string(q.name) + ": a task that " + leaving.name);
      inAFreshProcess([queue = q.queue, pairs = q.pairs, &leaving]() -> std::string {
        if (leaving.setUp) leaving.setUp();
        const auto followers = std::make_shared<Followers>();
        for (int i = 0; i < pairs; ++i) {
          queue.async(taskThat(leaving));
          queue.async(Followers::follower(followers));
        }
        return followers->fault(pairs);
      });
    }
  }
}

// After a burst, the workers it took go as they stay idle, down to the floor of a worker per core,
// which stays: beside them the pool keeps only its keeper and its reserve thread. In a process of its
// own, so that no other test's threads come and go meanwhile.
TEST(DispatchQueueInAFreshProcess, IdleWorkersGoDownToTheFloorAndTheFloorStays) {
  inAFreshProcess([]() -> std::string {
    // The pool has not started: these are the process's own threads (a sanitizer's among them).
    const auto before = threadCount();
    if (before == 0) return "";  // this system does not list a process's threads
    constexpr auto kIdleLife = std::chrono::milliseconds(200);
    detail::Pool::setIdleLife(kIdleLife);
    constexpr int kBurst = 300;
    const auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kBurst; ++i) {
      DispatchQueue::global().async([done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done->fetch_add(1);
      });
    }
    if (!eventually([&] { return done->load() == kBurst; })) return "the burst never ended";
    const auto peak = threadCount();
    const auto floor = before + 2 + std::max<std::size_t>(2, std::thread::hardware_concurrency());
    // A few threads may still be on their way out.
    const auto settled = [&] { return threadCount() <= floor + 2; };
    if (!eventually(settled)) {
      return std::to_string(threadCount()) + " threads long after a burst that took " + std::to_string(peak) +
             " (at most " + std::to_string(floor + 2) + " expected): the idle workers stayed";
    }
    std::this_thread::sleep_for(kIdleLife * 5);
    const auto after = threadCount();
    if (after < floor) {
      return std::to_string(after) + " threads after five idle lives, fewer than the " + std::to_string(floor) +
             " of the floor, the keeper and the reserve";
    }
    return "";
  });
}

// Ordinary work never runs on more threads than the cap, whatever those threads ran before: threads
// that ran overcommitted work beside a full cap do not go on to ordinary work past it.
TEST(DispatchQueue, OrdinaryWorkKeepsToTheCapBesideOvercommittedWork) {
  constexpr int kCap = detail::Pool::kMaxOrdinaryThreads;
  constexpr int kOvercommitted = 40;
  constexpr int kLater = 100;
  struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int peak = 0;
    int overcommittedRan = 0;
  };
  const auto count = std::make_shared<Count>();
  const auto gate = std::make_shared<Gate>();
  // On every way out, so that the tasks waiting on it free their workers for the tests after a failure.
  const detail::ScopeExit opener([gate] { gate->openNow(); });
  const auto ordinary = [count, gate] {
    {
      std::lock_guard lock(count->mutex);
      count->peak = std::max(count->peak, ++count->running);
      count->changed.notify_all();
    }
    gate->passWhenOpen();
    std::lock_guard lock(count->mutex);
    --count->running;
  };
  for (int i = 0; i < kCap; ++i) DispatchQueue::global().async(ordinary);
  std::unique_lock lock(count->mutex);
  ASSERT_TRUE(count->changed.wait_for(lock, testing::patience(), [&] { return count->running == kCap; }))
      << count->running << " of " << kCap << " blocked tasks got a worker";
  lock.unlock();
  for (int i = 0; i < kOvercommitted; ++i) {
    detail::Overcommit::async(DispatchQueue::global(), [count] {
      std::lock_guard lock(count->mutex);
      ++count->overcommittedRan;
      count->changed.notify_all();
    });
  }
  for (int i = 0; i < kLater; ++i) DispatchQueue::global().async(ordinary);
  lock.lock();
  EXPECT_TRUE(count->changed.wait_for(lock, testing::patience(),
                                      [&] { return count->overcommittedRan == kOvercommitted; }))
      << count->overcommittedRan << " of " << kOvercommitted << " overcommitted tasks ran beside a full cap";
  // A pool that lets those threads go on to the waiting ordinary tasks does so at once.
  (void)count->changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return count->running > kCap; });
  EXPECT_LE(count->peak, kCap) << "ordinary tasks ran on more threads than the cap";
  lock.unlock();
  gate->openNow();
  EXPECT_TRUE(gate->passedAll(kCap + kLater));
}

// Ordinary work that waits for overcommitted work, under a process thread limit above what the cap
// and that work need: the waiting tasks never take the threads the overcommitted work needs. The
// overcommitted work comes in chains, each link queued by a "server" a little later, as a card
// script's steps are, so that the threads of the links run out of it between links.
TEST(DispatchQueueInAFreshProcess, OvercommittedWorkRunsUnderAProcessThreadLimit) {
  inAFreshProcess([]() -> std::string {
    const auto before = threadCount();
    if (before == 0) return "";
    struct Server {
      std::mutex mutex;
      std::condition_variable arrived;
      std::vector<std::function<void()>> later;
      bool stop = false;
    };
    const auto server = std::make_shared<Server>();
    std::thread serving([server] {
      std::unique_lock lock(server->mutex);
      while (!server->stop) {
        server->arrived.wait_for(lock, std::chrono::milliseconds(2));
        auto due = std::move(server->later);
        server->later.clear();
        lock.unlock();
        for (auto& link : due) link();
        lock.lock();
      }
    });
    (void)DispatchQueue::global();
    testing::limitThreads(before + 1 + 300);  // the server, and the limit the pool lives with

    constexpr int kWaiting = 3000;
    constexpr int kChains = 80;
    constexpr int kLinks = 5;
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < kWaiting; ++i) DispatchQueue::global().async([gate] { gate->passWhenOpen(); });
    const auto chainsDone = std::make_shared<std::atomic<int>>(0);
    struct Link {
      static void run(int left, std::shared_ptr<Server> server, std::shared_ptr<Gate> gate,
                      std::shared_ptr<std::atomic<int>> chainsDone) {
        detail::Overcommit::async(DispatchQueue::global(), [=] {
          if (left == 0) {
            if (chainsDone->fetch_add(1) + 1 == kChains) gate->openNow();
            return;
          }
          std::lock_guard lock(server->mutex);
          server->later.push_back([=] { run(left - 1, server, gate, chainsDone); });
          server->arrived.notify_one();
        });
      }
    };
    for (int i = 0; i < kChains; ++i) Link::run(kLinks, server, gate, chainsDone);
    const bool passed = static_cast<bool>(gate->passedAll(kWaiting));
    testing::limitThreads(0);
    {
      std::lock_guard lock(server->mutex);
      server->stop = true;
    }
    serving.join();
    if (passed) return "";
    return std::to_string(chainsDone->load()) + " of " + std::to_string(kChains) +
           " chains of overcommitted work ended under the thread limit";
  });
}

// A thread start that the system refuses is tried again by the pool itself, with nothing more queued:
// at the pool's first use, when it has no thread of its own yet, and on a pool that is running. The
// work queued meanwhile needs new threads: tasks of the global queue that wait for one another, and
// a serial queue's task.
TEST(DispatchQueueInAFreshProcess, WorkQueuedWhileThreadStartsAreRefusedRunsOnceTheyAreNot) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "on a running pool" : "at the pool's first use");
    inAFreshProcess([running]() -> std::string {
      if (running && !testing::poolRanATask()) return "the pool never ran a task";
      std::thread lifting([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing::refuseThreadStarts(false);
      });
      testing::refuseThreadStarts(true);
      constexpr int kTogether = 20;
      const auto meeting = std::make_shared<Gate>();
      const auto arrived = std::make_shared<std::atomic<int>>(0);
      for (int i = 0; i < kTogether; ++i) {
        DispatchQueue::global().async([meeting, arrived] {
          if (arrived->fetch_add(1) + 1 == kTogether) meeting->openNow();
          meeting->passWhenOpen();
        });
      }
      const auto serialRan = std::make_shared<Latch>();
      DispatchQueue::serial("test.refused").async([serialRan] { serialRan->open(); });
      lifting.join();
      if (!serialRan->waitFor()) return "the serial queue's task never ran";
      if (!meeting->passedAll(kTogether)) {
        return std::to_string(arrived->load()) + " of " + std::to_string(kTogether) +
               " tasks that wait for one another got a worker";
      }
      return "";
    });
  }
}

// More than the workers of a pool that has run a few tasks.
constexpr int kBlocking = 64;

// Blocks every worker of a running pool on `gate` while thread starts are refused: each takes one of
// more tasks than there are workers. Returns how many did, once the count stops growing.
int blockEveryWorkerWhileStartsAreRefused(const std::shared_ptr<Gate>& gate) {
  testing::refuseThreadStarts(true);
  const auto blocked = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kBlocking; ++i) {
    DispatchQueue::global().async([gate, blocked] {
      ++*blocked;
      gate->passWhenOpen();
    });
  }
  for (int seen = -1; blocked->load() != seen;) {
    seen = blocked->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return blocked->load();
}

// Lets thread starts go again and the blocked tasks end; the empty text when they all did.
std::string unblock(const std::shared_ptr<Gate>& gate) {
  testing::refuseThreadStarts(false);
  gate->openNow();
  return gate->passedAll(kBlocking) ? "" : "the blocked tasks never finished once starts were allowed again";
}

// What the reserve thread is for: while the system refuses every new thread, for longer than this
// test waits, and every worker is blocked, a serial queue's task still runs.
TEST(DispatchQueueInAFreshProcess, ASerialQueuesTaskRunsWhileStartsAreRefusedAndEveryWorkerIsBlocked) {
  inAFreshProcess([]() -> std::string {
    if (!testing::poolRanATask()) return "the pool never ran a task";
    const auto gate = std::make_shared<Gate>();
    const int workers = blockEveryWorkerWhileStartsAreRefused(gate);
    const auto ran = std::make_shared<Latch>();
    DispatchQueue::serial("test.reserve").async([ran] { ran->open(); });
    const bool ranWhileRefused = ran->waitFor();
    if (auto fault = unblock(gate); !fault.empty()) return fault;
    if (!ranWhileRefused) {
      return "with all " + std::to_string(workers) +
             " workers blocked and thread starts refused, a serial queue's task did not run";
    }
    return "";
  });
}

// The reserve runs tasks one after another as every worker does: what a task leaves on its thread for
// cancellation ends the reserve, and the next task waits for a thread that can start.
TEST(DispatchQueueInAFreshProcess, WhatATaskLeavesOnTheReservesThreadSparesTheNextTask) {
  for (const auto& leaving : kLeavings) {
    SCOPED_TRACE(std::string("a task that ") + leaving.name);
    inAFreshProcess([&leaving]() -> std::string {
      if (leaving.setUp) leaving.setUp();
      if (!testing::poolRanATask()) return "the pool never ran a task";
      const auto gate = std::make_shared<Gate>();
      (void)blockEveryWorkerWhileStartsAreRefused(gate);
      const auto ran = std::make_shared<Latch>();
      const auto queued = std::make_shared<Latch>();
      const auto followers = std::make_shared<Followers>();
      // The next task is queued before the first returns: a reserve that went on serving would take it
      // at once, without a cancellation point between them.
      detail::Overcommit::async(DispatchQueue::global(), taskThat(leaving, [ran, queued] {
                                  ran->open();
                                  (void)queued->waitFor();
                                }));
      detail::Overcommit::async(DispatchQueue::global(), Followers::follower(followers));
      queued->open();
      if (!ran->waitFor()) return "the reserve never ran the task";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (auto fault = unblock(gate); !fault.empty()) return fault;
      return followers->fault(1);
    });
  }
}

// A sync() caller cancelled as its turn comes (the queue handed to it, the caller not yet awake) must
// hand the queue on. Where a cancellation strikes is the scheduler's to say: many tries, each with the
// cancellation a little later after the hand-over starts, reach that window.
TEST(DispatchQueue, ASyncCallerCancelledAsItsTurnComesHandsTheQueueOn) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> delayMicroseconds(0, 80);
  for (int attempt = 0; attempt < 300; ++attempt) {
    const auto queue = DispatchQueue::serial("test.turn-cancelled");
    const auto release = occupy(queue);
    ASSERT_TRUE(release) << "the queue never ran its first task";
    const auto tid = std::make_shared<std::atomic<pid_t>>(0);
    // Shared with the join, which a test that gives up on it leaves behind.
    const auto caller = std::make_shared<std::thread>([queue, tid] {
      tid->store(gettid());
      queue.sync([] {});
    });
    const bool waiting = eventually([&] { return tid->load() != 0 && testing::threadSleeps(tid->load()); });
    release->open();
    const auto cancelAt = std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicroseconds(random));
    while (std::chrono::steady_clock::now() < cancelAt) {
    }
    pthread_cancel(caller->native_handle());
    ASSERT_TRUE(finishesWithin([caller] { caller->join(); }))
        << "a sync() caller cancelled as its turn came never ended";
    ASSERT_TRUE(waiting) << "the caller never waited for its turn";
    ASSERT_TRUE(flushed(queue)) << "after attempt " << attempt << ", the queue stayed with a cancelled caller";
  }
}

// A handler kept as a capture that restores another on destruction (an ordinary RAII shape): replacing
// the handler destroys it, and so sets a handler from inside the replacement. Both must take effect in
// turn, and reports must go on. In a process of its own: a handler lock that this deadlocks would
// block every later report of the suite.
TEST(DispatchQueueInAFreshProcess, ReplacingAHandlerWhoseDestructorSetsAnotherReturns) {
  inAFreshProcess([]() -> std::string {
    const auto reports = std::make_shared<std::atomic<int>>(0);
    struct RestoreOnDestruction {
      std::shared_ptr<std::atomic<int>> reports;
      ~RestoreOnDestruction() {
        DispatchQueue::setUncaughtExceptionHandler([reports = reports](std::exception_ptr) { ++*reports; });
      }
    };
    auto restore = std::make_shared<RestoreOnDestruction>();
    restore->reports = reports;
    DispatchQueue::setUncaughtExceptionHandler([restore = std::move(restore)](std::exception_ptr) {});
    if (!finishesWithin([] { DispatchQueue::setUncaughtExceptionHandler(nullptr); })) {
      return "replacing a handler whose destructor sets another never returned";
    }
    const auto queue = DispatchQueue::serial("test.restored-handler");
    queue.async([] { throw std::runtime_error("after the replacement"); });
    if (!flushed(queue)) return "a serial queue whose task threw stopped";
    return reports->load() == 1 ? "" : "the handler set by the old one's destructor did not receive the report";
  });
}

// A forked child has none of the pool's threads: its queues fail at once, with an error that names the
// fork, rather than accept work that nothing would run.
TEST(DispatchQueueInAFreshProcess, AForkedChildsQueuesFailAtOnceNamingTheFork) {
  inAFreshProcess([]() -> std::string {
    if (!testing::poolRanATask()) return "the pool never ran a task";
    const auto patience = testing::patienceAlarmSeconds();
    const pid_t child = fork();
    if (child == 0) {
      alarm(patience);  // a child that waits in silence ends here
      const std::function<void()> uses[] = {
          [] { DispatchQueue::global().async([] {}); },
          [] { DispatchQueue::serial("test.child").async([] {}); },
          [] { DispatchQueue::serial("test.child").sync([] {}); },
      };
      int use = 0;
      for (const auto& attempt : uses) {
        ++use;
        try {
          attempt();
          _exit(10 + use);
        } catch (const std::logic_error& e) {
          if (std::string(e.what()).find("fork") == std::string::npos) _exit(20 + use);
        }
      }
      _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "the forked child could not be waited for";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status) && WEXITSTATUS(status) > 20) return "a use failed with an error that does not name the fork";
    if (WIFEXITED(status) && WEXITSTATUS(status) > 10) {
      return "use " + std::to_string(WEXITSTATUS(status) - 10) + " of the queue in a forked child was accepted";
    }
    return "the forked child never ended its use of the queue (status " + std::to_string(status) + ")";
  });
}

}  // namespace
}  // namespace queldapay
