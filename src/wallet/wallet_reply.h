#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

// How every wallet reply is judged before its payload is read: code "-1" is a network failure
// carrying the message; "0000" is success, whatever the message; any other code, an absent one
// included, is unlikey wrapping a platform error (domain "queldapay", `platformCode`, user info
// "code" and "msg", absent values as empty texts). Texts are compared exactly.
[[nodiscard]] std::optional<PayError> walletReplyError(const std::optional<std::string>& code,
                                                       const std::optional<std::string>& msg,
                                                       std::int64_t platformCode = 2);

// unlikey wrapping the reply's code and message: what any code but "0000" and "-1" gives, and what a
// "0000" reply without the payload its operation needs gives too.
[[nodiscard]] PayError walletReplyFailure(const std::optional<std::string>& code,
                                          const std::optional<std::string>& msg, std::int64_t platformCode = 2);

// A wallet_ reply as the rule of a server request (service/server_request.h) judges it.
struct WalletRule {
  std::optional<std::string> code;
  std::optional<std::string> msg;
  std::int64_t platformCode = 2;

  [[nodiscard]] std::optional<PayError> error() const { return walletReplyError(code, msg, platformCode); }
  [[nodiscard]] PayError missingPayload() const { return walletReplyFailure(code, msg, platformCode); }
};

}  // namespace queldapay::detail
