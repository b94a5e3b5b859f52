#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/city/pay_city_base.h"

namespace queldapay {

// The Jiangsu interconnect card. Its files live in AD F1; its balance is the pair of purses (balance
// less the amount overdrawn, negative for an overdrawn card); its card number is read from the card
// file as on the other interconnect cards.
class PayCityJiangsu final : public PayCityBase, public CityCardApduProtocol {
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

static_assert(CityCardApduStatics<PayCityJiangsu>);

}  // namespace queldapay
