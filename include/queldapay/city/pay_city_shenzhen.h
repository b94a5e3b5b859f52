#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/city/pay_city_base.h"

namespace queldapay {

// The Shenzhen card. Its purse holds the balance offset by 80000000h, and its number is a
// little-endian signed integer; it keeps no top-up records.
class PayCityShenzhen final : public PayCityBase, public CityCardApduProtocol {
 public:
  [[nodiscard]] static Bytes aid();
  [[nodiscard]] static std::string cityName();
  [[nodiscard]] static std::string cityCode();
  [[nodiscard]] static std::string tamsaCardName();
  [[nodiscard]] static std::string tamsaFetchModel();

  // Negative when the purse holds less than its offset.
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // The card keeps none: always empty, and the card is not asked.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
  void setDefault(bool isDefault, const PayCity& city) override;
  [[nodiscard]] bool isDefault() override;
};

static_assert(CityCardApduStatics<PayCityShenzhen>);

}  // namespace queldapay
