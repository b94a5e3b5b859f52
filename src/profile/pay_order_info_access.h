#pragma once

#include <optional>
#include <string>
#include <utility>

#include "queldapay/profile/pay_order_info.h"

namespace queldapay::detail {

// The library's own way to the order source, which the application neither sees nor sets.
struct PayOrderInfoAccess {
  [[nodiscard]] static const std::optional<std::string>& source(const PayOrderInfo& order) { return order.source; }
  static void setSource(PayOrderInfo& order, std::optional<std::string> source) { order.source = std::move(source); }
};

}  // namespace queldapay::detail
