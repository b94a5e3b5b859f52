#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "queldapay/city/pay_city_reader.h"

namespace queldapay {

// The Suzhou card. Its files live in DF 01; the balance and the trip records need a VERIFY with the
// scheme's PIN first, the card file does not. The card keeps no top-up records this reader reads.
class PayCitySuzhou final : public PayCityReader<PayCity::suzhou> {
 public:
  // The PIN that every card of the scheme verifies: six decimal digits (three BCD bytes). It has a
  // built-in default and belongs to this reader alone. It can be replaced but never read back.
  // Throws PayError::paramError for anything other than six digits, leaving the PIN unchanged.
  static void setVerifyPin(std::string_view sixDigits);

  [[nodiscard]] std::int64_t getBance() override;
  [[nodiscard]] std::vector<DealInfo> getDealRecords() override;
  // Always empty, without touching the channel.
  [[nodiscard]] std::vector<DealInfo> getRechargeRecords() override;
  [[nodiscard]] PayCardInfo getCardInformation() override;
};

static_assert(CityCardApduStatics<PayCitySuzhou>);

}  // namespace queldapay
