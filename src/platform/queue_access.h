#pragma once

#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::detail {

// What the library asks of a queue beyond the platform's calls.
struct QueueAccess {
  // As async(), but the task never waits for a thread: when its turn on the queue comes and no worker
  // is idle, a new thread takes it, whatever the pool's cap, as the platform's overcommitting queues
  // do. For the work that frees the card channel, which tasks waiting for the channel must not starve
  // of a worker; one owner holds the channel, so that is at most one thread beyond the cap.
  static void asyncOvercommit(const DispatchQueue& queue, DispatchQueue::Task task);
};

}  // namespace queldapay::detail
