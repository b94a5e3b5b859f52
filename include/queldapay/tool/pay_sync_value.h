#pragma once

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
  [[nodiscard]] T pop(double timeout = 5.0) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_until(lock, deadline, [this] { return state_->permits > 0; })) throw PayError::timeout();
    --state_->permits;
    if (state_->values.empty()) throw PayError::timeout();
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> values;
    std::int64_t permits = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace queldapay
