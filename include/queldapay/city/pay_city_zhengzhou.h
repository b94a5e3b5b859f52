#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/city/pay_city_base.h"

namespace queldapay {

// The Zhengzhou card. Its trips live in two record files, local then remote, and each trip takes its
// type from the file it was read from; its top-ups live in a third file.
class PayCityZhengzhou final : public PayCityBase, public CityCardApduProtocol {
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

static_assert(CityCardApduStatics<PayCityZhengzhou>);

}  // namespace queldapay
