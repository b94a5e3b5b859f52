#pragma once

#include <gtest/gtest.h>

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

namespace queldapay::testing {

// Where a callback ran.
struct CallSite {
  std::thread::id thread;
  std::string queueLabel;
};

// Records every call of a callback, with its arguments and where it ran.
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
    };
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

 private:
  struct State {
    std::mutex mutex;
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
