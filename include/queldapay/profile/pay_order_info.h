#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_channel.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_order_type.h"
#include "queldapay/profile/raw_value.h"

namespace queldapay {

namespace detail {
struct PayOrderInfoAccess;
}

// One order as a backend lists or describes it.
class PayOrderInfo {
 public:
  enum class ActionType : std::int64_t {
    openCard = 1,
    charge = 2,
  };

  // One entitlement of an order.
  struct ActionToken {
    std::int64_t amount = 0;  // the top-up amount it carries
    std::string token{};
    ActionType type = ActionType::charge;
  };

  std::optional<PayCity> city;  // when the backend names a known city
  std::string orderNum;
  PayChannel payChannel = PayChannel::alipay;
  PayOrderType orderType = PayOrderType::all;
  std::int64_t orderState = 0;  // the backend's state code
  std::string orderStateDec;    // its description, for display
  std::int64_t orderAmount = 0;
  PayDate orderTime = localdate::now();
  std::optional<std::string> payNum;
  std::optional<std::vector<ActionToken>> tokens;

  // State 0 never qualifies; an order from the Tamsa backend always does otherwise; any other
  // order by its state code.
  [[nodiscard]] bool isSupportRefund() const;
  [[nodiscard]] bool isSupportRetry() const;

 private:
  // The order's source as the backend names it. Only the wallet clouds set it, through
  // detail::PayOrderInfoAccess (a library-private header), and only the two rules above read it.
  friend struct detail::PayOrderInfoAccess;
  std::optional<std::string> source;
};

template <>
struct RawValues<PayOrderInfo::ActionType> {
  static constexpr std::array<std::pair<PayOrderInfo::ActionType, std::int64_t>, 2> table{{
      {PayOrderInfo::ActionType::openCard, 1},
      {PayOrderInfo::ActionType::charge, 2},
  }};
};

}  // namespace queldapay
