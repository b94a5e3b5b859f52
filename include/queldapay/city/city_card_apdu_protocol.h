#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/platform/bytes.h"
#include "queldapay/profile/deal_info.h"
#include "queldapay/profile/pay_card_info.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay {

// What every transit-card reader offers. The channel is opened by the caller (PaySE) before the
// reading operations; setDefault and isDefault open it themselves.
class CityCardApduProtocol {
 public:
  virtual ~CityCardApduProtocol() = default;

  [[nodiscard]] virtual std::int64_t getBance() = 0;
  [[nodiscard]] virtual std::vector<DealInfo> getDealRecords() = 0;
  [[nodiscard]] virtual std::vector<DealInfo> getRechargeRecords() = 0;
  [[nodiscard]] virtual PayCardInfo getCardInformation() = 0;
  // The city is ignored: a reader only ever acts on its own applet.
  virtual void setDefault(bool isDefault, const PayCity& city) = 0;
  [[nodiscard]] virtual bool isDefault() = 0;
};

// The static card data every reader class offers; equal to its city's row of the catalog.
template <class Reader>
concept CityCardApduStatics = std::derived_from<Reader, CityCardApduProtocol> && requires {
  { Reader::aid() } -> std::convertible_to<Bytes>;
  { Reader::cityName() } -> std::convertible_to<std::string>;
  { Reader::cityCode() } -> std::convertible_to<std::string>;
  { Reader::tamsaCardName() } -> std::convertible_to<std::string>;
  { Reader::tamsaFetchModel() } -> std::convertible_to<std::string>;
};

}  // namespace queldapay
