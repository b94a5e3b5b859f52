#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_order_type.h"
#include "queldapay/protocol/wallet_callbacks.h"
#include "service/server_request.h"

// The order and fee requests, which both wallet clouds send with arguments of their own. Each judges
// its reply by the wallet reply rule and calls back on the work queue, once. Where a cloud reads the
// catalog or the clock for a request, it passes a function that is called on the sending thread.
namespace queldapay::detail {

// Sent from the caller's thread. `platformCode`: the code of the platform error in a refused reply.
// "0000" without fees is refused.
void sendOrderFee(PayOrderType type, const PayCity& city, const std::string& tamsaCardName, std::int64_t platformCode,
                  PayOrderFeeCallback callback);

struct OrderRequest {
  std::string cityID;
  std::string feeID;
  std::int64_t orderType = 0;
  std::int64_t paymentChannel = 0;
  std::int64_t paymentAmount = 0;
};
// Sent from where the cloud says. "0000" without an order is refused.
void sendOrder(SendFrom from, bool printed, std::function<OrderRequest()> request, PayOrderResultCallback callback);

struct OrderListRequest {
  std::string cityID;
  std::string tamsaCardName;
  PayDate startDate;
  PayDate endDate;
  std::int64_t orderCategory = 0;
};
// Sent from the work queue. "0000" without a list is an empty list.
void sendOrderList(std::function<OrderListRequest()> request, PayOrderListCallback callback);

// Sent from the work queue. The order's number is the one asked for, whatever the detail says.
// "0000" without a detail is refused.
void sendOrderDetail(const std::string& orderNum, PayOrderInfoCallback callback);
// Sent from the work queue.
void sendRefund(const std::string& orderNum, PayErrorCallback callback);

// The order list asks for as many orders as a signed 32-bit count allows.
inline constexpr std::int64_t kOrderListCount = 2147483647;

}  // namespace queldapay::detail
