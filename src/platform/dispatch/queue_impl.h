#pragma once

#include <memory>
#include <string>

#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::detail {

class Pool;

// What a DispatchQueue handle names: a concurrent queue, whose tasks run on the pool side by side,
// or a serial queue (serial_queue.h).
class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
 public:
  explicit QueueImpl(std::string label) : label_(std::move(label)) {}
  virtual ~QueueImpl() = default;
  QueueImpl(const QueueImpl&) = delete;
  QueueImpl& operator=(const QueueImpl&) = delete;

  // Each call gets the pool from the public entry that took it (Pool::instance()), which is where the
  // pool's first use and a forked child are dealt with, before any lock. `overcommit`: the task never
  // waits for a thread (see overcommit.h).
  virtual void async(Pool& pool, DispatchQueue::Task task, bool overcommit) = 0;
  virtual void sync(Pool& pool, const DispatchQueue::Task& task) = 0;
  [[nodiscard]] virtual bool serial() const = 0;
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  const std::string label_;
};

// Runs a task so that nothing it throws escapes: the exception goes to the uncaught-exception handler.
// A thread's cancellation unwinds on (see unwind.h).
void runGuarded(const DispatchQueue::Task& task);

// How every loop that runs tasks one after another (a worker's, the reserve's, a serial queue's drain)
// runs one: guarded, then let go, captures and all. A task may cancel its own thread and return before
// any cancellation point, or leave its thread's cancellation disabled or asynchronous, and so may a
// capture's destructor. That cancellation is the task's: it ends the thread that ran the task, as it
// would have inside the task, and never reaches the next task, which has nothing to do with it. So it
// is acted on before the captures are destroyed (a cancellation point in a destructor would otherwise
// unwind out of a noexcept function and end the process) and again after, and the next task starts
// with cancellation enabled and deferred, as on a new thread.
void runAndRelease(DispatchQueue::Task& task);

}  // namespace queldapay::detail
