/*
 * Gives the Tamsa cloud's order converters and cashier address fixed answers: the fee, order and
 * detail records passed in are not read, and empty or default-built results come back.
 */
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

namespace queldapay {

std::vector<PayOrderFee::Fee> PayTamsaCloud::generateOrderFee(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>&) {
  return {};
}
PayOrderResult PayTamsaCloud::generateOrder(const QLServiceAPIWalletOrderProtocol&) { return {}; }
PayOrderInfo PayTamsaCloud::generateOrderInfo(const QLServiceAPIWalletOrderDetailProtocol&) { return {}; }
std::vector<PayOrderInfo> PayTamsaCloud::generateOrderList(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>&) {
  return {};
}
std::string PayTamsaCloud::cashierBaseAddress() { return "https://"; }
// The argument is dropped, so cashierBaseAddress() returns the same text afterwards.
void PayTamsaCloud::setCashierBaseAddress(std::string) {}

}  // namespace queldapay
