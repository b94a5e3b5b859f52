#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/platform_error.h"
#include "queldapay/profile/raw_value.h"

namespace queldapay {

class PayError;

// The payload of unlikey and bleError: a platform error object, or one of our own errors (a card
// script that could not open the channel wraps the bridge's PayError). Shared, never copied deep.
class ErrorValue {
 public:
  ErrorValue(PlatformError error);  // NOLINT(google-explicit-constructor): a payload, not a conversion
  ErrorValue(const PayError& error);  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const PlatformError* platformError() const { return platform_.get(); }
  [[nodiscard]] const PayError* payError() const { return pay_.get(); }
  // The value as the platform sees it: itself, or a PayError's conversion.
  [[nodiscard]] PlatformError asPlatformError() const;

 private:
  std::shared_ptr<const PlatformError> platform_;
  std::shared_ptr<const PayError> pay_;
};

// The library's one error type.
class PayError : public std::exception {
 public:
  // Declaration order fixes the case number that the platform conversion reports.
  enum class Kind {
    unlikey,
    errorApduResponse,
    overdraftLessThanZero,
    overdraftBalanceBothValue,
    bleError,
    networkError,
    paramError,
    timeout,
    weakRelease,
  };

  [[nodiscard]] static PayError unlikey(ErrorValue error);
  [[nodiscard]] static PayError errorApduResponse(Bytes response);
  [[nodiscard]] static PayError overdraftLessThanZero(Bytes response);
  [[nodiscard]] static PayError overdraftBalanceBothValue(Bytes response);
  [[nodiscard]] static PayError bleError(ErrorValue error);
  [[nodiscard]] static PayError networkError(std::string msg);
  [[nodiscard]] static PayError paramError(std::string message);
  [[nodiscard]] static PayError timeout();
  [[nodiscard]] static PayError weakRelease();

  [[nodiscard]] Kind kind() const { return kind_; }
  // unlikey, bleError: the wrapped error.
  [[nodiscard]] const std::optional<ErrorValue>& error() const { return error_; }
  // errorApduResponse, overdraftLessThanZero, overdraftBalanceBothValue: the card reply.
  [[nodiscard]] const Bytes& response() const { return response_; }
  // networkError, paramError: the message.
  [[nodiscard]] const std::string& msg() const { return msg_; }

  [[nodiscard]] int caseNumber() const { return static_cast<int>(kind_); }
  // As a platform error object: domain "queldapay.PayError", the case number, no user info.
  [[nodiscard]] PlatformError toPlatformError() const;

  // The case name and what happened, told from the payload: the status word of a card reply and its
  // ISO 7816-4 meaning, the domain, code and message of a wrapped error, a message. Never the data
  // of a card reply nor any other user-info entry, which may carry a card number or a token. Made
  // once, when the error is.
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  // Domain and user-info keys of the platform errors that the wallet clouds build.
  [[nodiscard]] static const std::string& domain();
  [[nodiscard]] static const std::string& errorCode();
  [[nodiscard]] static const std::string& errorMsg();

 private:
  explicit PayError(Kind kind);
  void explain(std::string_view what);

  Kind kind_;
  std::optional<ErrorValue> error_;
  Bytes response_;
  std::string msg_;
  std::string description_;
};

[[nodiscard]] const char* caseName(PayError::Kind kind);

// The two reply codes of the wallet services.
enum class PayNetworkState { success, networkFail };

template <>
struct RawValues<PayNetworkState> {
  static constexpr std::array<std::pair<PayNetworkState, std::string_view>, 2> table{{
      {PayNetworkState::success, "0000"},
      {PayNetworkState::networkFail, "-1"},
  }};
};

}  // namespace queldapay
