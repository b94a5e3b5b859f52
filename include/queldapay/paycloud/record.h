#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "queldapay/host/ql_service_buscard.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/profile/deal_info.h"

namespace queldapay {

// One uploaded transaction, as the service object reads it.
class Record final : public QLServiceAPIBUSCardTransactionRecord {
 public:
  // The deal's time, amount and type text, state "SUCCESS", empty location and service provider.
  explicit Record(const DealInfo& deal);

  // The type text an upload writes: "TOPUP", "CONSUME" (local and remote alike) or "OPEN_CARD".
  [[nodiscard]] static std::string_view typeText(DealType type);
  // The deal type a downloaded type text stands for: the exact texts that typeText writes, "CONSUME"
  // read back as a local consumption; no value for any other text.
  [[nodiscard]] static std::optional<DealType> dealType(std::string_view text);

  [[nodiscard]] std::optional<PayDate> api_busCardTransactionRecordTime() const override { return time_; }
  [[nodiscard]] std::optional<std::string> api_busCardTransactionRecordState() const override { return state_; }
  [[nodiscard]] std::int64_t api_busCardTransactionRecordAmount() const override { return amount_; }
  [[nodiscard]] std::optional<std::string> api_busCardTransactionRecordLocation() const override { return location_; }
  [[nodiscard]] std::optional<std::string> api_busCardTransactionRecordServiceProvider() const override {
    return serviceProvider_;
  }
  [[nodiscard]] std::optional<std::string> api_busCardTransactionRecordType() const override { return type_; }

  void setApi_busCardTransactionRecordTime(std::optional<PayDate> value) { time_ = value; }
  void setApi_busCardTransactionRecordState(std::optional<std::string> value) { state_ = std::move(value); }
  void setApi_busCardTransactionRecordAmount(std::int64_t value) { amount_ = value; }
  void setApi_busCardTransactionRecordLocation(std::optional<std::string> value) { location_ = std::move(value); }
  void setApi_busCardTransactionRecordServiceProvider(std::optional<std::string> value) {
    serviceProvider_ = std::move(value);
  }
  void setApi_busCardTransactionRecordType(std::optional<std::string> value) { type_ = std::move(value); }

 private:
  std::optional<PayDate> time_;
  std::optional<std::string> state_;
  std::int64_t amount_ = 0;
  std::optional<std::string> location_;
  std::optional<std::string> serviceProvider_;
  std::optional<std::string> type_;
};

}  // namespace queldapay
