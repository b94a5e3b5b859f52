// Stand-ins for the order, fee, city and agreement operations until they land; they answer at once
// that the operation is not available.
#include "queldapay/halcycloud/pay_halcy_cloud.h"

namespace queldapay {
namespace {
PayError pending() { return PayError::networkError("not available"); }
}  // namespace

void PayHalcyCloud::queryRelativeCost(PayOrderType, const PayCity&, PayOrderFeeCallback callback) {
  callback(std::nullopt, pending());
}
void PayHalcyCloud::generateOrder(PayOrderType, const PayCity&, PayChannel, std::int64_t,
                                  PayOrderResultCallback callback) {
  callback(std::nullopt, pending());
}
void PayHalcyCloud::ordersList(PayDate, PayDate, OrderState, std::optional<PayCity>, PayOrderListCallback callback) {
  // The first argument is default-constructed, so the error is what tells this answer from a real
  // one without orders.
  callback({}, pending());
}
void PayHalcyCloud::orderInfo(const std::string&, PayOrderInfoCallback callback) { callback(std::nullopt, pending()); }
void PayHalcyCloud::requestRefund(const std::string&, PayErrorCallback callback) { callback(pending()); }
void PayHalcyCloud::queryRecommondCardInfoList(const Coordinate&, PayCityRecommendationCallback callback) {
  callback(std::nullopt, pending());
}
void PayHalcyCloud::supportCityList(const std::string&, PayCityCardListCallback callback) {
  callback(std::nullopt, pending());
}
void PayHalcyCloud::openedCityList(const std::string&, PayCityCardListCallback callback) {
  callback(std::nullopt, pending());
}
// The protocol is null here, so a callback has to look at the error before dereferencing it.
void PayHalcyCloud::fetchProtocol(const PayCity&, PayServiceProtocolCallback callback) { callback(nullptr, pending()); }
void PayHalcyCloud::configProtocol(const std::string&, PayErrorCallback callback) { callback(pending()); }

}  // namespace queldapay
