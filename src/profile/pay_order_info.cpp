/*
 * Decides from an order's state and source whether it supports a refund or a retry.
 */
#include "queldapay/profile/pay_order_info.h"

#include <algorithm>
#include <array>

namespace queldapay {
namespace {

constexpr std::array<std::int64_t, 5> kRefundStates{1001, 1002, 1011, 1013, 1015};
constexpr std::array<std::int64_t, 7> kRetryStates{1001, 1002, 1006, 1007, 1011, 1013, 1015};

// State 0 is tested first because it refuses even a "TAMSA" order. Otherwise the code list
// decides: 1006 allows a retry but no refund.
template <std::size_t N>
bool supports(std::int64_t state, const std::optional<std::string>& source, const std::array<std::int64_t, N>& codes) {
  if (state == 0) return false;
  if (source == "TAMSA") return true;
  return std::find(codes.begin(), codes.end(), state) != codes.end();
}

}  // namespace

bool PayOrderInfo::isSupportRefund() const { return supports(orderState, source, kRefundStates); }

bool PayOrderInfo::isSupportRetry() const { return supports(orderState, source, kRetryStates); }

}  // namespace queldapay
