#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Guangxi card. Its balance is the pair of purses (balance less the amount overdrawn); its card
// number is read from the card file.
class PayCityGuangxi final : public PayCityReader<PayCity::guangxi> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityGuangxi>);

}  // namespace queldapay
