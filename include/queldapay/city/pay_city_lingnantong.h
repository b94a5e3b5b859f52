#pragma once

#include <cstdint>
#include <vector>

#include "queldapay/city/pay_city_reader.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay {

// The Lingnantong card: one applet serves every sub-city, and every command is the same whichever
// sub-city the card was opened for. The card file lies in one directory of the applet, the balance
// and the trips in another; the card keeps no top-up records. Its name and code are those of the
// current sub-city, read anew on every call.
class PayCityLingnantong final : public PayCityReader<detail::currentLingnantong> {
 public:
  // The current Lingnantong sub-city: one value for the whole process, guangzhou until the first
  // write. The catalog and the reader factory write it; the application may read and write it too.
  [[nodiscard]] static CityLingnantong city();
  static void setCity(CityLingnantong city);

  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // The card keeps none: always empty, and the card is not asked.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityLingnantong>);

}  // namespace queldapay
