#pragma once

#include <cstdint>
#include <string>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_order_type.h"
#include "queldapay/protocol/wallet_callbacks.h"

// The order and fee requests, which both wallet clouds send with arguments of their own. Each sends
// its request on the calling thread (the clouds choose which thread that is), hops the reply onto the
// work queue, judges it by the wallet reply rule and calls back there, once.
namespace queldapay::detail {

// `platformCode`: the code of the platform error in a refused reply. "0000" without fees is refused.
void sendOrderFee(PayOrderType type, const PayCity& city, const std::string& tamsaCardName, std::int64_t platformCode,
                  PayOrderFeeCallback callback);
// "0000" without an order is refused.
void sendOrder(const std::string& cityID, const std::string& feeID, std::int64_t orderType, std::int64_t paymentChannel,
               std::int64_t paymentAmount, bool printed, PayOrderResultCallback callback);
// "0000" without a list is an empty list.
void sendOrderList(const std::string& cityID, const std::string& tamsaCardName, PayDate startDate, PayDate endDate,
                   std::int64_t orderCategory, PayOrderListCallback callback);
// The order's number is the one asked for, whatever the detail says. "0000" without a detail is refused.
void sendOrderDetail(const std::string& orderNum, PayOrderInfoCallback callback);
void sendRefund(const std::string& orderNum, PayErrorCallback callback);

// The order list asks for as many orders as a signed 32-bit count allows.
inline constexpr std::int64_t kOrderListCount = 2147483647;

}  // namespace queldapay::detail
