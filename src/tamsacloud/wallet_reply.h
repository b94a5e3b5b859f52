#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "queldapay/host/ql_service_request.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

// How every wallet reply is judged before its payload is read: code "-1" is a network failure
// carrying the message; "0000" is success, whatever the message; any other code, an absent one
// included, is unlikey wrapping a platform error (domain "queldapay", `platformCode`, user info
// "code" and "msg", absent values as empty texts). Texts are compared exactly.
[[nodiscard]] std::optional<PayError> walletReplyError(const std::optional<std::string>& code,
                                                       const std::optional<std::string>& msg,
                                                       std::int64_t platformCode = 2);

// The failure that a "0000" reply without its needed payload gives: the rule's second row.
[[nodiscard]] PayError walletReplyFailure(const std::optional<std::string>& code,
                                          const std::optional<std::string>& msg, std::int64_t platformCode = 2);

// No service object to send a wallet request to.
[[nodiscard]] PayError walletNoServiceError();

// Holds a function until its first use. The host may call a completion twice, or from two threads
// at once: only the first take() gets the function, and its captures go with it.
template <class Function>
class OnceCompletion {
 public:
  explicit OnceCompletion(Function function) : state_(std::make_shared<State>()) {
    state_->function = std::move(function);
  }

  // The function the first time; an empty one after that.
  [[nodiscard]] Function take() const {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->function, nullptr);
  }

 private:
  struct State {
    std::mutex mutex;
    Function function;
  };
  std::shared_ptr<State> state_;
};

// Asks the service object to print a request, only with debug printing on: requests carry phone
// numbers and order numbers.
void printRequest(const std::shared_ptr<QLServiceRequest>& request);

}  // namespace queldapay::detail
