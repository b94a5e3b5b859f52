#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Beijing card. It keeps its dates, its own number and its overdraft in transparent files of the
// master file, and its purse and records in the directory 1001. The number it shows is the card ID
// that the server gives for its own number, so getCardInformation() waits for the host's service
// object.
class PayCityBeijin final : public PayCityReader<PayCity::beijin> {
 public:
  // The purse less the overdraft; negative for an overdrawn card.
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // Each top-up's amount is the difference of the record's two signed values, so it may be negative.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  // Throws PayError::timeout when the server's answer does not come in time. An answer without a
  // card ID gives the empty number, not an error.
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityBeijin>);

}  // namespace queldapay
