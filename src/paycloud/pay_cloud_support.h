#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/service_support.h"
#include "queldapay/host/ql_service_api.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/protocol/pay_cloud_protocol.h"
#include "queldapay/se/pay_transmit.h"

namespace queldapay::detail {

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
