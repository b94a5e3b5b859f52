#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Zhengzhou card. Its trips live in two record files, local then remote, and each trip takes its
// type from the file it was read from; its top-ups live in a third file.
class PayCityZhengzhou final : public PayCityReader<PayCity::zhengzhou> {
 public:
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityZhengzhou>);

}  // namespace queldapay
