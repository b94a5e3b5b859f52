#pragma once

namespace queldapay::detail {

class QueueImpl;

// The queues whose tasks the calling thread is running, innermost first: a task that syncs onto
// another queue has not finished, so its thread is still inside its own queue as well. A frame marks
// the thread for its scope, also when the scope unwinds.
class TaskFrame {
 public:
  explicit TaskFrame(const QueueImpl* queue);
  ~TaskFrame();
  TaskFrame(const TaskFrame&) = delete;
  TaskFrame& operator=(const TaskFrame&) = delete;

  // Whether the calling thread runs a task of `queue`, at any depth.
  [[nodiscard]] static bool inside(const QueueImpl* queue);
  // The queue of the innermost task the calling thread runs, or nullptr.
  [[nodiscard]] static const QueueImpl* innermost();

 private:
  const QueueImpl* const queue_;
  const TaskFrame* const outer_;
};

}  // namespace queldapay::detail
