#include "queldapay/profile/pay_error.h"

#include "queldapay/platform/hex.h"

namespace queldapay {

ErrorValue::ErrorValue(PlatformError error) : platform_(std::make_shared<const PlatformError>(std::move(error))) {}
ErrorValue::ErrorValue(const PayError& error) : pay_(std::make_shared<const PayError>(error)) {}

PlatformError ErrorValue::asPlatformError() const {
  if (platform_) return *platform_;
  return pay_->toPlatformError();
}

const char* caseName(PayError::Kind kind) {
  switch (kind) {
    case PayError::Kind::unlikey: return "unlikey";
    case PayError::Kind::errorApduResponse: return "errorApduResponse";
    case PayError::Kind::overdraftLessThanZero: return "overdraftLessThanZero";
    case PayError::Kind::overdraftBalanceBothValue: return "overdraftBalanceBothValue";
    case PayError::Kind::bleError: return "bleError";
    case PayError::Kind::networkError: return "networkError";
    case PayError::Kind::paramError: return "paramError";
    case PayError::Kind::timeout: return "timeout";
    case PayError::Kind::weakRelease: return "weakRelease";
  }
  return "unknown";
}

PayError::PayError(Kind kind) : kind_(kind), description_(std::string("PayError.") + caseName(kind)) {}

PayError PayError::unlikey(ErrorValue error) {
  PayError e(Kind::unlikey);
  e.description_ += "(" + error.asPlatformError().description() + ")";
  e.error_ = std::move(error);
  return e;
}

PayError PayError::errorApduResponse(Bytes response) {
  PayError e(Kind::errorApduResponse);
  e.description_ += "(" + hex::encode(response) + ")";
  e.response_ = std::move(response);
  return e;
}

PayError PayError::overdraftLessThanZero(Bytes response) {
  PayError e(Kind::overdraftLessThanZero);
  e.description_ += "(" + hex::encode(response) + ")";
  e.response_ = std::move(response);
  return e;
}

PayError PayError::overdraftBalanceBothValue(Bytes response) {
  PayError e(Kind::overdraftBalanceBothValue);
  e.description_ += "(" + hex::encode(response) + ")";
  e.response_ = std::move(response);
  return e;
}

PayError PayError::bleError(ErrorValue error) {
  PayError e(Kind::bleError);
  e.description_ += "(" + error.asPlatformError().description() + ")";
  e.error_ = std::move(error);
  return e;
}

PayError PayError::networkError(std::string msg) {
  PayError e(Kind::networkError);
  e.description_ += "(" + msg + ")";
  e.msg_ = std::move(msg);
  return e;
}

PayError PayError::paramError(std::string message) {
  PayError e(Kind::paramError);
  e.description_ += "(" + message + ")";
  e.msg_ = std::move(message);
  return e;
}

PayError PayError::timeout() { return PayError(Kind::timeout); }
PayError PayError::weakRelease() { return PayError(Kind::weakRelease); }

PlatformError PayError::toPlatformError() const { return PlatformError{"queldapay.PayError", caseNumber(), {}}; }

const std::string& PayError::domain() {
  static const std::string value = "queldapay";
  return value;
}

const std::string& PayError::errorCode() {
  static const std::string value = "code";
  return value;
}

const std::string& PayError::errorMsg() {
  static const std::string value = "msg";
  return value;
}

}  // namespace queldapay
