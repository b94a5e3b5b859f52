#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Shenzhen card. Its purse holds the balance offset by 80000000h, and its number is a
// little-endian signed integer; it keeps no top-up records.
class PayCityShenzhen final : public PayCityReader<PayCity::shenzheng> {
 public:
  // Negative when the purse holds less than its offset.
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // The card keeps none: always empty, and the card is not asked.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityShenzhen>);

}  // namespace queldapay
