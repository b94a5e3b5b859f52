#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Jiangsu interconnect card. Its files live in AD F1; its balance is the pair of purses (balance
// less the amount overdrawn, negative for an overdrawn card); its card number is read from the card
// file as on the other interconnect cards.
class PayCityJiangsu final : public PayCityReader<PayCity::jiangsu> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityJiangsu>);

}  // namespace queldapay
