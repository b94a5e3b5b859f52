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

// Runs a task so that nothing it throws escapes: the exception goes to the uncaught-exception handler,
// once the catch has ended. A thread's cancellation in the task unwinds on (see unwind.h). Returns with
// the thread's cancellation held off, for the queue's own work after the task; the loop that ran it
// (runAndRelease) gives it back.
void runGuarded(const DispatchQueue::Task& task);

// How every loop that runs tasks one after another (a worker's, the reserve's, a serial queue's drain)
// runs one: guarded, then let go, captures and all, then the queue's one cancellation point. A task
// may cancel its own thread and return before any cancellation point, or leave its thread's
// cancellation disabled or asynchronous, and so may a capture's destructor or the handler; another
// thread may cancel the worker at any moment. A cancellation is acted on only where the code can
// unwind: in the task's own body, or at that point, where it ends the thread that ran the task. So
// the captures are destroyed and the handler runs with cancellation held off (a cancellation point
// there would otherwise unwind out of a noexcept function, or out of a catch block while its exception
// is handled, and end the process), and the next task starts with cancellation enabled and deferred,
// as on a new thread.
void runAndRelease(DispatchQueue::Task& task);

}  // namespace queldapay::detail
