#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>

#include "platform/no_destructor.h"
#include "platform/thread_safety.h"
#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::detail {

// The threads behind every queue, started on the pool's first use.
//
// Two kinds of work. Ordinary work (the tasks of the global queue and of concurrent queues) runs on at
// most kMaxOrdinaryThreads threads, blocked or not: a task that no free worker takes gets a new
// thread within that cap, else waits for one of them. Overcommitted work (a serial queue's drain, and
// the tasks that free the card channel) gets a free worker or a new thread whatever the cap. While the
// system refuses new threads and no worker is free, the reserve thread runs it, one task at a time:
// a task there that waits for another overcommitted task waits until a thread can start again.
// Workers take overcommitted work first; a worker that ran it goes on to ordinary work only within
// the cap, or ends.
//
// A worker idle for the idle life ends, down to a floor of about a worker per core; one idle at all
// while more than the cap are alive ends at once. A thread start that the system refuses is tried
// again by the keeper, a thread of the pool's own that waits for nothing else. Every count is kept
// right on every way out of a worker, a thread's cancellation in a task, between tasks or in the idle
// wait included.
class Pool {
 public:
  static constexpr int kMaxOrdinaryThreads = 256;

  // The pool. Throws std::logic_error in a child process forked after the work queue's pool had
  // started (none of its threads survived the fork), and std::system_error when, at its first use, the
  // system refuses to start its keeper for a few seconds.
  [[nodiscard]] static Pool& instance();
  // Whether this is a child process forked after the work queue's pool had started. Inline: every
  // card command asks.
  [[nodiscard]] static bool inForkedChild() { return forkedAfterStart_.load(std::memory_order_relaxed); }

  void submit(DispatchQueue::Task task, bool overcommit);

  // For tests: how long a worker stays idle before it ends, while more than the floor are alive.
  static void setIdleLife(std::chrono::milliseconds life);

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

 private:
  struct Job {
    DispatchQueue::Task task;
    bool ordinary = false;
  };

  friend class NoDestructor<Pool>;
  Pool();

  // The atfork child handler: it only sets a flag, since the pool's mutex may have been held at the fork.
  static void markForkedChild();
  static inline std::atomic<bool> forkedAfterStart_{false};

  [[nodiscard]] int takeable() const QP_REQUIRES(mutex_);
  [[nodiscard]] bool overcommitUncovered() const QP_REQUIRES(mutex_);
  // Wakes or starts the workers that the takeable work needs; owes a retry when a start is refused.
  void provide() QP_REQUIRES(mutex_);
  bool spawnWorker() QP_REQUIRES(mutex_);
  void startReserve() QP_REQUIRES(mutex_);
  void oweRetry() QP_REQUIRES(mutex_);

  void work();
  [[nodiscard]] std::optional<Job> take(MutexLock& lock) QP_REQUIRES(mutex_);
  void workerLeft(bool inThreads, bool runningOrdinary);
  void keep();
  void serveInReserve();

  const int floor_;
  Mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable keeperWake_;
  std::condition_variable reserveWake_;
  std::deque<DispatchQueue::Task> overcommitted_ QP_GUARDED_BY(mutex_);
  std::deque<DispatchQueue::Task> ordinary_ QP_GUARDED_BY(mutex_);
  int threads_ QP_GUARDED_BY(mutex_) = 0;          // workers alive, the keeper and the reserve aside
  int starting_ QP_GUARDED_BY(mutex_) = 0;         // started, and not yet looking for a task
  int idle_ QP_GUARDED_BY(mutex_) = 0;             // looking for a task
  int ordinaryRunning_ QP_GUARDED_BY(mutex_) = 0;  // running ordinary work: at most the cap
  bool reserveAlive_ QP_GUARDED_BY(mutex_) = false;
  bool retryOwed_ QP_GUARDED_BY(mutex_) = false;   // a thread could not be started
};

}  // namespace queldapay::detail
