#pragma once

// A test's own thread, joined on every way out of the scope that started it. A std::thread still
// joinable when an ASSERT_* returns early, or when an exception leaves the test body, ends the whole
// test binary; so does an exception that leaves the thread. Here the first is a bounded join and the
// second a failure of the test.
//
// The join waits at most a bound: a thread that a fault keeps waiting past it is cancelled (the
// library's waits, like these tests', are cancellation points) and then joined. One that does not end
// even then is left running, with a failure noted. Declare the thread after everything its body
// touches, so that all of it outlives the join.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/scope_exit.h"
#include "platform/unwind.h"
#include "support/patience.h"

namespace queldapay::testing {

class ScopedThread {
 public:
  template <class Body>
  explicit ScopedThread(Body body, std::chrono::milliseconds bound = patience()) : bound_(bound) {
    thread_ = std::thread([body = std::move(body), state = state_]() mutable {
      // Also on the unwind of a cancellation.
      const detail::ScopeExit ending([&state = *state] {
        {
          std::lock_guard lock(state.mutex);
          state.hasEnded = true;
        }
        state.ended.notify_all();
      });
      if (const auto thrown = detail::thrownBy(body)) {
        std::lock_guard lock(state->mutex);
        state->thrown = thrown;
      }
    });
  }

  ScopedThread(ScopedThread&&) noexcept = default;
  ScopedThread& operator=(ScopedThread&&) = delete;
  ScopedThread(const ScopedThread&) = delete;
  ScopedThread& operator=(const ScopedThread&) = delete;

  ~ScopedThread() { join(); }

  // Joins the thread as the scope's end would; later calls do nothing.
  void join() {
    if (!thread_.joinable()) return;
    if (endsWithin(bound_)) {
      thread_.join();
      reportThrown();
      return;
    }
    pthread_cancel(thread_.native_handle());
    if (endsWithin(patience(std::chrono::seconds(2)))) {
      thread_.join();
      ADD_FAILURE() << "a test thread was still running after " << bound_.count() << " ms; it was cancelled";
      return;
    }
    thread_.detach();
    ADD_FAILURE() << "a test thread was still running after " << bound_.count()
                  << " ms and did not end when cancelled; it is left running";
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool hasEnded = false;
    std::exception_ptr thrown;
  };

  bool endsWithin(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, limit, [&] { return state_->hasEnded; });
  }

  void reportThrown() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->thrown) return;
    ADD_FAILURE() << "a test thread threw "
                  << detail::inspectException(
                         state_->thrown, [](const std::exception& e) { return std::string(e.what()); },
                         [] { return std::string("an object that is no std::exception"); });
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::chrono::milliseconds bound_;
  std::thread thread_;
};

}  // namespace queldapay::testing
