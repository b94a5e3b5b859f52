#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Wuhan card. Its card file and trips are read only after the applet PIN was presented; it keeps
// no top-up records, and its printed number is derived from the logical one in the card file.
class PayCityWuhan final : public PayCityReader<PayCity::wuhan> {
 public:
  // The applet PIN presented to every Wuhan card: six decimal digits, "580729" unless changed. One
  // value for the process; it can be replaced but never read back, and it is never printed.
  // Throws PayError::paramError, and keeps the current PIN, for anything but six decimal digits.
  static void setPin(std::string_view pin);

  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // The card keeps none: always empty, and the card is not asked.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCityWuhan>);

}  // namespace queldapay
