#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Jingjinji card. Its balance is the pair of purses (balance less the amount overdrawn); the
// number it shows is the card ID that the server gives for the number in its card file, so
// getCardInformation() waits for the host's service object.
class PayCityJingjinji final : public PayCityReader<PayCity::jingjinji> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  // Throws PayError::timeout when the server's answer does not come in time. An answer without a
  // card ID gives the empty number, not an error.
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityJingjinji>);

}  // namespace queldapay
