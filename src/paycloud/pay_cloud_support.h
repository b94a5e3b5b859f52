#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "queldapay/host/ql_service_api.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/protocol/pay_cloud_protocol.h"
#include "queldapay/se/pay_transmit.h"

namespace queldapay::detail {

// Holds an application callback until its first use. The host may call a completion twice, or from
// two threads at once: only the first take() gets the callback, and its captures go with it.
template <class Callback>
class OnceCallback {
 public:
  explicit OnceCallback(Callback callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
  }

  // The callback the first time; an empty one after that (or when the application gave none).
  [[nodiscard]] Callback take() const {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->callback, nullptr);
  }

 private:
  struct State {
    std::mutex mutex;
    Callback callback;
  };
  std::shared_ptr<State> state_;
};

[[nodiscard]] inline PayError noServiceError() {
  return PayError::networkError("no service object: the host supplied none");
}

// A false success flag: the reply's message, the empty text when it has none.
[[nodiscard]] inline PayError refusedError(std::optional<std::string> msg) {
  return PayError::networkError(std::move(msg).value_or(""));
}

// The completion of a flag-only request whose answer reaches the application on payQueue (read
// when the answer comes, not when the request went out).
[[nodiscard]] inline QLServiceBusCardAPI::FlagCompletion answerOnPayQueue(
    OnceCallback<PayCloudProtocol::ErrorCallback> once) {
  return [once = std::move(once)](bool success, std::optional<std::string> msg) {
    auto callback = once.take();
    if (!callback) return;
    PayTransmit::shared().payQueue().async(
        [callback = std::move(callback), success, msg = std::move(msg)]() mutable {
          if (success) {
            callback(std::nullopt);
          } else {
            callback(refusedError(std::move(msg)));
          }
        });
  };
}

}  // namespace queldapay::detail
