#pragma once

namespace queldapay::detail {

// Marks the calling pool worker, for its scope, as waiting for work that other tasks must do (the
// channel's turn, say, held by a card script whose next step is a task queued behind this one).
// Meanwhile the worker does not count toward the global pool's cap of 256 workers, so a task that
// arrives while no worker is idle still gets a new worker: waits of this kind cannot take the
// last worker from the task they wait for. The pool's threads in all stay under a hard bound of
// 1024; past it, tasks wait for a worker to come free, as past the cap.
//
// When the scope ends, also by a thread's cancellation, the worker counts again; a worker that
// goes idle while more than 256 count ends its thread, so the pool shrinks back after a burst. On
// a thread that is no pool worker, or inside another BlockingWait, it does nothing.
class BlockingWait {
 public:
  BlockingWait();
  ~BlockingWait();
  BlockingWait(const BlockingWait&) = delete;
  BlockingWait& operator=(const BlockingWait&) = delete;

 private:
  bool counted_;  // whether this scope took the worker out of the count, and so puts it back
};

}  // namespace queldapay::detail
