#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/thread_safety.h"

namespace queldapay::detail {

// The turn on the one channel to the band, handed over in the order it was asked for. An owner is
// any object's address: a thread's hold for a blocking card operation, or a card script, whose turn
// spans server round trips and whichever workers run its steps. So it is not a thread's lock: only
// the owner that holds the turn may give it back, from whatever thread it runs on.
class ChannelLock {
 public:
  using Owner = const void*;

  ChannelLock() = default;
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

  // Whether a thread that would wait behind an owner without a thread (a card script, whose later
  // work is a task that may need the very thread that would block) must be refused instead.
  using RefuseBehind = std::function<bool(Owner queued)>;

  // Blocks until every owner that asked earlier has had its turn; true then. Returns false at once,
  // changing nothing, when `refuseBehind` says so of an owner without a thread that holds the turn or
  // waits for it. A thread that unwinds while it waits (a cancellation) leaves the queue, or passes on
  // the turn it was just given.
  bool lock(Owner owner, const RefuseBehind& refuseBehind = {});
  // The turn of an owner that must not block a thread for it: true when it is granted at once (the
  // channel free and nobody waiting); otherwise `granted` runs when the turn comes, on the thread that
  // hands it over, outside the lock, and should only post the owner's work elsewhere.
  [[nodiscard]] bool lockOrQueue(Owner owner, std::function<void()> granted);
  // Throws std::logic_error, changing nothing, when `owner` does not hold the turn.
  void unlock(Owner owner);

  // How many owners wait for their turn now: what a test or a diagnostic may watch.
  [[nodiscard]] std::size_t waiting() const;

  // In a forked child's one thread only: whether the turn was held or asked for at the fork, or was
  // changing hands then. The owners and waiters were the parent's, and none of their threads came
  // along, so the turn would never come.
  [[nodiscard]] bool engagedAtFork();

 private:
  // Its fields are read and written under mutex_ only.
  struct Waiter {
    Owner owner = nullptr;
    std::condition_variable wake;   // a blocked thread waits on it,
    std::function<void()> granted;  // an owner without a thread is called back
    bool turn = false;
  };

  // Makes the oldest waiter the holder; returns what must run for it once the mutex is free.
  std::function<void()> handOver() QP_REQUIRES(mutex_);
  [[nodiscard]] bool refused(const RefuseBehind& refuseBehind) const QP_REQUIRES(mutex_);

  mutable Mutex mutex_;
  Owner holder_ QP_GUARDED_BY(mutex_) = nullptr;
  bool holderQueued_ QP_GUARDED_BY(mutex_) = false;
  std::deque<std::shared_ptr<Waiter>> waiters_ QP_GUARDED_BY(mutex_);
};

}  // namespace queldapay::detail
