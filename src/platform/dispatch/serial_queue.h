#pragma once

#include <condition_variable>
#include <deque>
#include <string>

#include "platform/dispatch/queue_impl.h"
#include "platform/thread_safety.h"

namespace queldapay::detail {

// A queue that runs its tasks one at a time, in order. At any moment it is idle (nothing pending),
// waiting for its drain (a task pending and a drain asked of the pool), or running: one thread has it,
// either a pool worker draining its tasks or a sync() caller whose turn has come. The thread that has
// it hands it on when it is done: to the sync() caller next in line, who needs no worker, or to a new
// drain when tasks are next. A drain is overcommitted work: a serial queue always gets a thread.
class SerialQueue final : public QueueImpl {
 public:
  using QueueImpl::QueueImpl;

  void async(Pool& pool, DispatchQueue::Task task, bool overcommit) override;
  // Runs the task on the calling thread once its turn has come.
  void sync(Pool& pool, const DispatchQueue::Task& task) override;
  [[nodiscard]] bool serial() const override { return true; }

 private:
  // A sync() caller's place in the line; its fields are read and written under mutex_ only.
  struct Turn {
    std::condition_variable come;
    bool hasCome = false;
  };
  struct Entry {
    DispatchQueue::Task task;
    Turn* turn = nullptr;  // set for a sync() caller waiting on its own thread; the task is then empty
  };

  void waitForTurn(Pool& pool);
  void drain(Pool& pool);
  // The thread that has the queue lets it go: to the sync() caller next in line, or to a new drain.
  void handOn(Pool& pool) QP_REQUIRES(mutex_);
  void askForDrain(Pool& pool) QP_REQUIRES(mutex_);

  Mutex mutex_;
  std::deque<Entry> pending_ QP_GUARDED_BY(mutex_);
  bool running_ QP_GUARDED_BY(mutex_) = false;      // a worker or a sync() caller has the queue
  bool drainAsked_ QP_GUARDED_BY(mutex_) = false;   // of the pool, and not yet started
};

}  // namespace queldapay::detail
