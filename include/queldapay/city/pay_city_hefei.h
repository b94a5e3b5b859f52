#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Hefei card. Single balance; its card number is the decimal value of card-file bytes 16 to 19.
class PayCityHefei final : public PayCityReader<PayCity::hefei> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityHefei>);

}  // namespace queldapay
