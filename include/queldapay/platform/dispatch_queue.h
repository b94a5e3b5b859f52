#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace queldapay {

namespace detail {
class QueueImpl;
}

// A small stand-in for the platform's dispatch queues: a process-wide concurrent pool and serial
// queues that run on it. A handle is cheap to copy; copies name the same queue.
class DispatchQueue {
 public:
  using Task = std::function<void()>;
  using ExceptionHandler = std::function<void(std::exception_ptr)>;

  // The process-wide concurrent queue. A task that arrives while no worker is idle gets a new one,
  // up to 256 workers; past that, tasks wait for a worker to come free. A worker whose task waits
  // for the card channel's turn (which only other tasks' work can free) does not count toward the
  // 256, so such waits do not starve the pool; the pool's threads in all stay under a hard bound of
  // 1024, past which tasks wait as well. Workers beyond the 256 end as they go idle. A task that
  // cancels its thread (pthread_exit, pthread_cancel) ends its worker; the pool serves the other
  // tasks all the same.
  [[nodiscard]] static DispatchQueue global();
  // A queue that runs its tasks one at a time, in order, on the global pool.
  [[nodiscard]] static DispatchQueue serial(std::string label);
  // A concurrent queue of its own label (tasks run on the global pool).
  [[nodiscard]] static DispatchQueue concurrent(std::string label);

  // Never blocks. An exception that escapes the task goes to the uncaught-exception handler, and
  // the queue goes on with its next task; so it does after a task whose thread is cancelled.
  void async(Task task) const;
  // Runs the task on the queue and waits for it; an exception that escapes the task is rethrown
  // here, to the caller, and not handed to the handler (a worker cancelled in the middle of the
  // task gives std::future_error). Calling it from a task of the same serial queue deadlocks,
  // exactly as the platform's does.
  void sync(const Task& task) const;

  // Process-wide: receives every exception that escapes a task given to async(), on the worker
  // that ran it (where currentLabel() still names the queue). It also receives, on the thread
  // where it was caught, what an application callback throws when the library calls it outside a
  // task, and what a service object throws after it has answered a request. An empty handler
  // restores the default, which writes one line on standard error naming the exception and the
  // queue, or saying that a callback threw it when no task of a queue was running. An exception
  // that escapes the handler itself is reported by the default.
  static void setUncaughtExceptionHandler(ExceptionHandler handler);

  [[nodiscard]] const std::string& label() const;
  [[nodiscard]] bool isSerial() const;
  // True on a thread that is running a task of this queue.
  [[nodiscard]] bool isCurrent() const;
  // The label of the queue whose task runs on this thread, or the empty text.
  [[nodiscard]] static std::string currentLabel();

  friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) { return a.impl_ == b.impl_; }

 private:
  explicit DispatchQueue(std::shared_ptr<detail::QueueImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<detail::QueueImpl> impl_;
};

}  // namespace queldapay
