#pragma once

// A wait that one call ends for every waiter; shared with tasks, which may outlive a failed test. A
// thread's cancellation ends a wait too: both waits loop on the plain wait, not the overloads with a
// predicate, since a cancellation that unwinds out of those trips a check of AddressSanitizer's own,
// which aborts the binary.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/patience.h"

namespace queldapay::testing {

class Latch {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // For a wait that only a fault makes endless, and that the test cancels then (stuck_waits.h).
  void wait() {
    std::unique_lock lock(mutex_);
    while (!open_) opened_.wait(lock);
  }
  // Whether it opened within `limit`.
  bool waitFor(std::chrono::milliseconds limit = patience()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!open_) {
      if (opened_.wait_until(lock, deadline) == std::cv_status::timeout) return open_;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace queldapay::testing
