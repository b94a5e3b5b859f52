#pragma once

#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::detail {

// The one thing the library asks of a queue beyond the platform's calls.
struct Overcommit {
  // As async(), but the task is not held back by the cap of ordinary work: when its turn on the queue
  // comes and no worker is idle, a new thread takes it. While the system refuses new threads, the
  // pool's reserve thread runs such tasks one at a time, so one that waits for another of them waits
  // until a thread can start again. For the work that frees the card channel, which tasks waiting for
  // the channel must not starve of a worker. (A serial queue's tasks get a thread anyway.)
  static void async(const DispatchQueue& queue, DispatchQueue::Task task);
};

}  // namespace queldapay::detail
