#pragma once

#include <memory>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay::detail {

// The reader factory: a new reader of the city's class on every call. For a Lingnantong city it
// first makes the sub-city the current one, which is what that reader reports as its own.
[[nodiscard]] std::unique_ptr<CityCardApduProtocol> cityProtocol(const PayCity& city);

}  // namespace queldapay::detail
