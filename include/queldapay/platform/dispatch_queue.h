#pragma once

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

  // The process-wide concurrent queue. Its workers are never torn down; it grows when every worker
  // is blocked, so a task that waits on another task cannot starve the pool.
  [[nodiscard]] static DispatchQueue global();
  // A queue that runs its tasks one at a time, in order, on the global pool.
  [[nodiscard]] static DispatchQueue serial(std::string label);
  // A concurrent queue of its own label (tasks run on the global pool).
  [[nodiscard]] static DispatchQueue concurrent(std::string label);

  // Never blocks. An exception thrown by the task is swallowed: it must not take down a worker.
  void async(Task task) const;
  // Runs the task on the queue and waits for it. Calling it from a task of the same serial queue
  // deadlocks, exactly as the platform's does.
  void sync(const Task& task) const;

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
