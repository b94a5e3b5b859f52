/*
 * Turns a reply's code and message into no error or a PayError, with walletReplyError choosing the
 * case and walletReplyFailure building the error for refusals.
 */
#include "wallet/wallet_reply.h"

#include "queldapay/bridge/pay_transmit.h"

namespace queldapay::detail {

std::optional<PayError> walletReplyError(const std::optional<std::string>& code, const std::optional<std::string>& msg,
                                         std::int64_t platformCode) {
  if (code && *code == "-1") return PayError::networkError(msg.value_or(""));
  if (code && *code == "0000") return std::nullopt;
  // An absent code ends here, and so does "0" or "00000", since only the exact text "0000" is
  // success.
  return walletReplyFailure(code, msg, platformCode);
}

PayError walletReplyFailure(const std::optional<std::string>& code, const std::optional<std::string>& msg,
                            std::int64_t platformCode) {
  PlatformError error;
  error.domain = PayError::domain();
  error.code = platformCode;
  error.userInfo = {{PayError::errorCode(), code.value_or("")}, {PayError::errorMsg(), msg.value_or("")}};
  return PayError::unlikey(std::move(error));
}

}  // namespace queldapay::detail
