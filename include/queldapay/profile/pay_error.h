#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/platform_error.h"
#include "queldapay/profile/raw_value.h"

namespace queldapay {

class PayError;

namespace detail {
class PayErrorTexts;
}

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

// The library's one error type. Its contents are made once and shared, never changed, so that a
// copy, as a throw or a catch by value makes, cannot fail.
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

  // No move of its own: a moved-from error still holds its contents, as a copy's source does.
  PayError(const PayError&) noexcept = default;
  PayError& operator=(const PayError&) noexcept = default;
  ~PayError() override = default;

  [[nodiscard]] Kind kind() const noexcept;
  // unlikey, bleError: the wrapped error.
  [[nodiscard]] const std::optional<ErrorValue>& error() const noexcept;
  // errorApduResponse, overdraftLessThanZero, overdraftBalanceBothValue: the card reply.
  [[nodiscard]] const Bytes& response() const noexcept;
  // networkError, paramError: the message.
  [[nodiscard]] const std::string& msg() const noexcept;

  [[nodiscard]] int caseNumber() const noexcept { return static_cast<int>(kind()); }
  // As a platform error object: domain "queldapay.PayError", the case number, no user info.
  [[nodiscard]] PlatformError toPlatformError() const;

  // The case name and what happened, told from the payload: the status word of a card reply and its
  // ISO 7816-4 meaning, the domain, code and message of a wrapped error, a message. Never the data
  // of a card reply nor any other user-info entry, which may carry a card number or a token. Made
  // once, when the error is.
  [[nodiscard]] const char* what() const noexcept override;

  // Domain and user-info keys of the platform errors that the wallet clouds build.
  [[nodiscard]] static const std::string& domain();
  [[nodiscard]] static const std::string& errorCode();
  [[nodiscard]] static const std::string& errorMsg();

 private:
  // The library's own wording of a case whose general text would say less than the library knows.
  friend class detail::PayErrorTexts;

  struct Payload;
  explicit PayError(std::shared_ptr<const Payload> payload) noexcept : payload_(std::move(payload)) {}
  [[nodiscard]] static PayError make(Kind kind, std::string_view what, std::optional<ErrorValue> error = std::nullopt,
                                     Bytes response = {}, std::string msg = {});

  std::shared_ptr<const Payload> payload_;
};

static_assert(std::is_nothrow_copy_constructible_v<PayError>);
static_assert(std::is_nothrow_copy_assignable_v<PayError>);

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
