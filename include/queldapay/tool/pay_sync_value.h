#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "queldapay/profile/pay_error.h"

namespace queldapay {

// A first-in, first-out box that one thread waits on, with a time-out, for values that other threads
// push. Copies share one box, so a completion that captures a copy keeps the box alive: a value pushed
// after its waiter gave up is harmless.
template <class T>
class PaySyncValue {
 public:
  // `count` lets that many pops pass the wait before any push (a semaphore's initial count).
  explicit PaySyncValue(std::int64_t count = 0) : state_(std::make_shared<State>()) { state_->permits = count; }

  // Never blocks.
  void push(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      state_->values.push_back(std::move(value));
      ++state_->permits;
    }
    state_->cv.notify_one();
  }

  // The oldest value; PayError::timeout when none comes within `timeout` seconds. A permit granted by
  // the initial count with nothing queued also ends in timeout: there is no value to give.
  // A negative or NaN time-out is no wait at all; an infinite or huge one waits as long as the clock
  // can count.
  [[nodiscard]] T pop(double timeout = 5.0) const {
    using Clock = std::chrono::steady_clock;
    const auto wait = boundedWait(timeout);
    const auto start = Clock::now();
    std::unique_lock lock(state_->mutex);
    while (state_->permits <= 0) {
      const auto waited = Clock::now() - start;
      if (waited >= wait) throw PayError::timeout();
      // The wait goes in slices: a deadline near the end of the clock's range would overflow where the
      // standard library turns it into its own time.
      state_->cv.wait_for(lock, std::min<Clock::duration>(wait - waited, kSlice));
    }
    --state_->permits;
    if (state_->values.empty()) throw PayError::timeout();
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

 private:
  static constexpr std::chrono::steady_clock::duration kSlice = std::chrono::hours(1);

  // The time-out in the clock's own unit, saturated: the double is compared before it is converted,
  // since a conversion that does not fit is undefined.
  static std::chrono::steady_clock::duration boundedWait(double seconds) {
    using Duration = std::chrono::steady_clock::duration;
    if (!(seconds > 0)) return Duration::zero();
    const double ticks = seconds * Duration::period::den / Duration::period::num;
    // The largest count rounds up to a power of two as a double; every double below it fits.
    if (!(ticks < static_cast<double>(Duration::max().count()))) return Duration::max();
    return Duration(static_cast<Duration::rep>(ticks));
  }

  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> values;
    std::int64_t permits = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace queldapay
