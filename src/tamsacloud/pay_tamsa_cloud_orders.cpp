#include <chrono>

#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "wallet/wallet_order_operations.h"

namespace queldapay {
namespace {

// What this backend's order creation always asks for, whatever the fee item: the backend prices
// the order from the fee ID.
constexpr std::int64_t kOrderType = 3;  // PayOrderType::all
constexpr std::int64_t kPaymentChannel = 1;  // alipay
constexpr std::int64_t kPaymentAmount = 3900;
// This backend's order list is not filtered by state.
constexpr std::int64_t kOrderCategory = 2;  // OrderState::all

}  // namespace

// Sent from the caller's thread.
void PayTamsaCloud::queryRelativeCost(PayOrderType type, const PayCity& inCity, PayOrderFeeCallback callback) {
  detail::sendOrderFee(type, inCity, inCity.info().tamsaName, /*platformCode=*/2, std::move(callback));
}

void PayTamsaCloud::generateOrder(const std::string& feeID, const PayCity& in, PayOrderResultCallback callback) {
  detail::sendOrder(
      detail::SendFrom::caller, /*printed=*/false,
      [feeID, city = in] {
        return detail::OrderRequest{city.info().code, feeID, kOrderType, kPaymentChannel, kPaymentAmount};
      },
      std::move(callback));
}

void PayTamsaCloud::ordersList(const PayCity& with, PayOrderListCallback callback) {
  detail::sendOrderList(
      [city = with] {
        const auto start = localdate::now();
        const auto end = localdate::now();
        return detail::OrderListRequest{"", city.info().tamsaName, start, end, kOrderCategory};
      },
      std::move(callback));
}

void PayTamsaCloud::orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) {
  detail::sendOrderDetail(orderNum, std::move(callback));
}

void PayTamsaCloud::requestRefund(const std::string& orderNum, PayErrorCallback callback) {
  detail::sendRefund(orderNum, std::move(callback));
}

}  // namespace queldapay
