#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Xi'an card. Single balance; its card number is the hex of card-file bytes 12 to 15, the decimal
// value of bytes 16 to 19 and a closing parenthesis, as the card's issuer prints it.
class PayCityXiAn final : public PayCityReader<PayCity::xian> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityXiAn>);

}  // namespace queldapay
