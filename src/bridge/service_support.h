#pragma once

// What every server operation of the library shares when it talks to the host's service object.

#include <memory>
#include <mutex>
#include <utility>

#include "queldapay/host/ql_service_request.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"

namespace queldapay::detail {

// Holds a callback until its first use. The host may call a completion twice, or from two threads
// at once: only the first take() gets the callback, and its captures go with it.
template <class Callback>
class OnceCallback {
 public:
  explicit OnceCallback(Callback callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
  }

  // The callback the first time; an empty one after that (or when none was given).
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

// No service object to send a request to.
[[nodiscard]] inline PayError noServiceError() {
  return PayError::networkError("no service object: the host supplied none");
}

// Asks the service object to print a request, only with debug printing on: requests carry phone
// numbers, card numbers and order numbers.
inline void printRequest(const std::shared_ptr<QLServiceRequest>& request) {
  if (request && PayTransmit::shared().debugPrinting()) request->printCURL();
}

}  // namespace queldapay::detail
