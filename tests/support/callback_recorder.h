#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/profile/pay_error.h"
#include "support/patience.h"

namespace queldapay::testing {

// Where a callback ran.
struct CallSite {
  std::thread::id thread;
  std::string queueLabel;
};

template <class... Args>
inline constexpr bool endsWithError = false;
template <class First, class... Rest>
inline constexpr bool endsWithError<First, Rest...> =
    sizeof...(Rest) == 0 ? std::same_as<First, std::optional<PayError>> : endsWithError<Rest...>;

// Records every call of a callback, with its arguments and where it ran, and lets a test wait for
// the calls it expects.
template <class... Args>
class Recorder {
 public:
  struct Call {
    std::tuple<Args...> args;
    CallSite site;
  };

  [[nodiscard]] std::function<void(Args...)> callback() const {
    return [state = state_](Args... args) {
      std::lock_guard lock(state->mutex);
      state->calls.push_back(
          Call{std::tuple<Args...>(std::move(args)...), CallSite{std::this_thread::get_id(), DispatchQueue::currentLabel()}});
      state->called.notify_all();
    };
  }

  // Whether at least `calls` calls came within `limit`. The bound only guards against a hang: a
  // passing test never reaches it.
  [[nodiscard]] bool wait(std::size_t calls = 1, std::chrono::milliseconds limit = patience()) const {
    std::unique_lock lock(state_->mutex);
    return state_->called.wait_for(lock, limit, [&] { return state_->calls.size() >= calls; });
  }

  [[nodiscard]] std::size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls.size();
  }
  // The first call; fails the test when there is none.
  [[nodiscard]] Call first() const {
    std::lock_guard lock(state_->mutex);
    if (state_->calls.empty()) throw std::runtime_error("the callback was not called");
    return state_->calls.front();
  }
  template <std::size_t I>
  [[nodiscard]] auto arg() const {
    return std::get<I>(first().args);
  }
  // The first call's error, for a callback whose last argument is one.
  [[nodiscard]] std::optional<PayError> error() const
    requires endsWithError<Args...>
  {
    return arg<sizeof...(Args) - 1>();
  }
  // Where the first call ran.
  [[nodiscard]] std::string label() const { return first().site.queueLabel; }
  [[nodiscard]] std::thread::id thread() const { return first().site.thread; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<Call> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

using ErrorRecorder = Recorder<std::optional<PayError>>;

inline void expectNetworkError(const std::optional<PayError>& error, const std::string& msg) {
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), PayError::Kind::networkError);
  EXPECT_EQ(error->msg(), msg);
}

}  // namespace queldapay::testing
