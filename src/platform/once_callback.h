#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace queldapay::detail {

// Holds a callback until its first use. A host may call a completion twice, or from two threads at
// once, or answer and throw as well: only the first take() gets the callback, and its captures go
// with it.
template <class Callback>
class OnceCallback {
 public:
  explicit OnceCallback(Callback callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
  }

  // The callback the first time (an empty one when none was given); nothing after that.
  [[nodiscard]] std::optional<Callback> take() const {
    std::lock_guard lock(state_->mutex);
    if (std::exchange(state_->taken, true)) return std::nullopt;
    return std::exchange(state_->callback, nullptr);
  }

 private:
  struct State {
    std::mutex mutex;
    Callback callback;
    bool taken = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace queldapay::detail
