#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_order_type.h"

namespace queldapay {

// The fees of one order kind in one city, as the backend lists them. Amounts are the backend's own.
struct PayOrderFee {
  // One fee item: every amount as the normal price and the discounted price.
  struct Fee {
    std::string feeID{};  // given back when an order is created
    std::int64_t normalOpenCard = 0;
    std::int64_t discountOpenCard = 0;
    std::int64_t normalCharge = 0;
    std::int64_t discountCharge = 0;
    std::int64_t normalShiftIn = 0;
    std::int64_t discountShiftIn = 0;
    std::int64_t normalShiftOut = 0;
    std::int64_t discountShiftOut = 0;

    // Any difference counts, also a "discount" above the normal price.
    [[nodiscard]] bool isOpenCardDiscount() const { return normalOpenCard != discountOpenCard; }
    [[nodiscard]] bool isChargeDiscount() const { return normalCharge != discountCharge; }
  };

  PayOrderType type = PayOrderType::all;
  PayCity city = PayCity::guangxi();
  std::vector<Fee> fees{};
};

}  // namespace queldapay
