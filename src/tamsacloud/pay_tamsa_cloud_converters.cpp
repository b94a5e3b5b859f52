/*
 * Forwards the Tamsa cloud's converters to the shared wallet code and keeps no state here. The
 * cashier address lives there too, under a lock, for the whole process.
 */
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "wallet/order_converters.h"

namespace queldapay {

std::string PayTamsaCloud::cashierBaseAddress() { return detail::cashierBaseAddress(); }

// orderResult() reads the address while it builds a payment URL, so a new value reaches later
// results only.
void PayTamsaCloud::setCashierBaseAddress(std::string schemeAndHost) {
  detail::setCashierBaseAddress(std::move(schemeAndHost));
}

std::vector<PayOrderFee::Fee> PayTamsaCloud::generateOrderFee(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>& fees) {
  return detail::orderFees(fees);
}

PayOrderResult PayTamsaCloud::generateOrder(const QLServiceAPIWalletOrderProtocol& order) {
  return detail::orderResult(order);
}

PayOrderInfo PayTamsaCloud::generateOrderInfo(const QLServiceAPIWalletOrderDetailProtocol& detail) {
  return detail::orderInfo(detail);
}

// Null details are skipped, so positions in the result need not match those in `details`.
std::vector<PayOrderInfo> PayTamsaCloud::generateOrderList(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>& details) {
  return detail::orderList(details);
}

}  // namespace queldapay
