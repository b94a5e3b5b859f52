#pragma once

#include "platform/scoped_value.h"

namespace queldapay::detail {

class QueueImpl;

// The queues whose tasks the calling thread is running, innermost first: a task that syncs onto
// another queue has not finished, so its thread is still inside its own queue as well. A frame marks
// the thread for its scope, also when the scope unwinds.
class TaskFrame {
 public:
  explicit TaskFrame(const QueueImpl* queue);

  // Whether the calling thread runs a task of `queue`, at any depth.
  [[nodiscard]] static bool inside(const QueueImpl* queue);
  // The queue of the innermost task the calling thread runs, or nullptr.
  [[nodiscard]] static const QueueImpl* innermost();

 private:
  const QueueImpl* const queue_;
  const ScopedValue<const TaskFrame*> mark_;  // the thread's innermost frame, for this scope
};

}  // namespace queldapay::detail
