/*
 * Links the calling thread's frames into a chain through the value each mark_ replaced.
 */
#include "platform/dispatch/task_frame.h"

namespace queldapay::detail {
namespace {

thread_local const TaskFrame* tInnermost = nullptr;

}  // namespace

// The frame itself becomes the head, so frames must end in reverse order on their own thread.
TaskFrame::TaskFrame(const QueueImpl* queue) : queue_(queue), mark_(tInnermost, this) {}

bool TaskFrame::inside(const QueueImpl* queue) {
  for (const auto* frame = tInnermost; frame != nullptr; frame = frame->mark_.previous()) {
    if (frame->queue_ == queue) return true;
  }
  return false;
}

const QueueImpl* TaskFrame::innermost() { return tInnermost != nullptr ? tInnermost->queue_ : nullptr; }

}  // namespace queldapay::detail
