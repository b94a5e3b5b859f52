#include <chrono>

#include "queldapay/se/pay_transmit.h"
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

// Sent from the caller's thread.
void PayTamsaCloud::generateOrder(const std::string& feeID, const PayCity& in, PayOrderResultCallback callback) {
  detail::sendOrder(in.info().code, feeID, kOrderType, kPaymentChannel, kPaymentAmount, /*printed=*/false,
                    std::move(callback));
}

void PayTamsaCloud::ordersList(const PayCity& with, PayOrderListCallback callback) {
  PayTransmit::shared().payQueue().async([city = with, callback = std::move(callback)]() mutable {
    const auto start = localdate::now();
    const auto end = localdate::now();
    detail::sendOrderList("", city.info().tamsaName, start, end, kOrderCategory, std::move(callback));
  });
}

void PayTamsaCloud::orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) {
  PayTransmit::shared().payQueue().async([orderNum, callback = std::move(callback)]() mutable {
    detail::sendOrderDetail(orderNum, std::move(callback));
  });
}

void PayTamsaCloud::requestRefund(const std::string& orderNum, PayErrorCallback callback) {
  PayTransmit::shared().payQueue().async([orderNum, callback = std::move(callback)]() mutable {
    detail::sendRefund(orderNum, std::move(callback));
  });
}

}  // namespace queldapay
