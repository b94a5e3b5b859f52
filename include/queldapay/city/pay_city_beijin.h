#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/city/pay_city_base.h"

namespace queldapay {

// The Beijing card. It keeps its dates, its own number and its overdraft in transparent files of the
// master file, and its purse and records in the directory 1001. The number it shows is the card ID
// that the server gives for its own number, so getCardInformation() waits for the host's service
// object.
class PayCityBeijin final : public PayCityBase, public CityCardApduProtocol {
 public:
  [[nodiscard]] static Bytes aid();
  [[nodiscard]] static std::string cityName();
  [[nodiscard]] static std::string cityCode();
  [[nodiscard]] static std::string tamsaCardName();
  [[nodiscard]] static std::string tamsaFetchModel();

  // The purse less the overdraft; negative for an overdrawn card.
  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // Each top-up's amount is the difference of the record's two signed values, so it may be negative.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  // Throws PayError::timeout when the server's answer does not come in time. An answer without a
  // card ID gives the empty number, not an error.
  [[nodiscard]] PayCardInfo getCardInformation() override;
  void setDefault(bool isDefault, const PayCity& city) override;
  [[nodiscard]] bool isDefault() override;
};

static_assert(CityCardApduStatics<PayCityBeijin>);

}  // namespace queldapay
