#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/city/pay_city_base.h"

namespace queldapay {

// The Chongqing card. It holds two applications: the card number lives in the applet itself, while
// the validity file, the balance and the record files belong to a second application that is
// selected by name right after the applet.
class PayCityChongqing final : public PayCityBase, public CityCardApduProtocol {
 public:
  [[nodiscard]] static Bytes aid();
  [[nodiscard]] static std::string cityName();
  [[nodiscard]] static std::string cityCode();
  [[nodiscard]] static std::string tamsaCardName();
  [[nodiscard]] static std::string tamsaFetchModel();

  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
  void setDefault(bool isDefault, const PayCity& city) override;
  [[nodiscard]] bool isDefault() override;
};

static_assert(CityCardApduStatics<PayCityChongqing>);

}  // namespace queldapay
