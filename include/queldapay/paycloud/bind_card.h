#pragma once

#include <string>

#include "queldapay/host/ql_service_buscard.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay {

// The card object of a binding request, as the service object reads it. A new one is made for
// every binding; the service object keeps it for as long as it needs it.
class BindCard final : public QLServiceAPIBUSCardsBindingCard {
 public:
  // The city's catalog code and applet AID (lower-case hex), the creation time as the last update,
  // and empty card ID and status.
  explicit BindCard(const PayCity& city);

  [[nodiscard]] std::string api_busCardsBindingCardID() const override { return cardID_; }
  [[nodiscard]] std::string api_busCardsBindingCardCityCode() const override { return cityCode_; }
  [[nodiscard]] std::string api_busCardsBindingCardApplicationID() const override { return applicationID_; }
  [[nodiscard]] PayDate api_busCardsBindingCardLastUpdateTime() const override { return lastUpdateTime_; }
  [[nodiscard]] std::string api_busCardsBindingCardStatus() const override { return status_; }

  void setApi_busCardsBindingCardID(std::string value) { cardID_ = std::move(value); }
  void setApi_busCardsBindingCardCityCode(std::string value) { cityCode_ = std::move(value); }
  void setApi_busCardsBindingCardApplicationID(std::string value) { applicationID_ = std::move(value); }
  void setApi_busCardsBindingCardLastUpdateTime(PayDate value) { lastUpdateTime_ = value; }
  void setApi_busCardsBindingCardStatus(std::string value) { status_ = std::move(value); }

 private:
  std::string cardID_;
  std::string cityCode_;
  std::string applicationID_;
  PayDate lastUpdateTime_;
  std::string status_;
};

}  // namespace queldapay
