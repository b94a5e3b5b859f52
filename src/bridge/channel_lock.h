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

  // Blocks until every owner that asked earlier has had its turn. With `refuseBehindQueued`, returns
  // false at once, changing nothing, when one of them is an owner without a thread (whose later work
  // may wait for the very thread that would block here); else true once the turn has come.
  bool lock(Owner owner, bool refuseBehindQueued = false);
  // The turn of an owner that must not block a thread for it: true when it is granted at once (the
  // channel free and nobody waiting); otherwise `granted` runs when the turn comes, on the thread that
  // hands it over, outside the lock, and should only post the owner's work elsewhere.
  [[nodiscard]] bool lockOrQueue(Owner owner, std::function<void()> granted);
  // Throws std::logic_error, changing nothing, when `owner` does not hold the turn.
  void unlock(Owner owner);

  // How many owners wait for their turn now: what a test or a diagnostic may watch.
  [[nodiscard]] std::size_t waiting() const;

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
  [[nodiscard]] bool queuedOwnerHoldsOrWaits() const QP_REQUIRES(mutex_);

  mutable Mutex mutex_;
  Owner holder_ QP_GUARDED_BY(mutex_) = nullptr;
  bool holderQueued_ QP_GUARDED_BY(mutex_) = false;
  std::deque<std::shared_ptr<Waiter>> waiters_ QP_GUARDED_BY(mutex_);
};

}  // namespace queldapay::detail
