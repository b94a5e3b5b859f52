#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Chongqing card. It holds two applications: the card number lives in the applet itself, while
// the validity file, the balance and the record files belong to a second application that is
// selected by name right after the applet.
class PayCityChongqing final : public PayCityReader<PayCity::chongqing> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityChongqing>);

}  // namespace queldapay
