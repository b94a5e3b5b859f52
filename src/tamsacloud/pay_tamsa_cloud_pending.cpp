// Stand-ins for the order, fee, city and agreement operations until they land; they answer at once
// that the operation is not available.
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

namespace queldapay {
namespace {
// Built as a network error, so a caller meets it in the same form as a wallet request that failed
// on the network.
PayError pending() { return PayError::networkError("not available"); }
}  // namespace

// The callback runs inside this call, on the caller's thread, so it has already been answered when
// the call returns.
void PayTamsaCloud::queryRelativeCost(PayOrderType, const PayCity&, PayOrderFeeCallback callback) {
  callback(std::nullopt, pending());
}
void PayTamsaCloud::generateOrder(const std::string&, const PayCity&, PayOrderResultCallback callback) {
  callback(std::nullopt, pending());
}
// The error is what tells the caller that no list was fetched; the first argument carries no
// orders.
void PayTamsaCloud::ordersList(const PayCity&, PayOrderListCallback callback) { callback({}, pending()); }
void PayTamsaCloud::orderInfo(const std::string&, PayOrderInfoCallback callback) { callback(std::nullopt, pending()); }
// The error is this callback's sole argument; an absent one would mean success, as at the end of a
// card script.
void PayTamsaCloud::requestRefund(const std::string&, PayErrorCallback callback) { callback(pending()); }
void PayTamsaCloud::queryRecommondCardInfoList(const Coordinate&, PayCityRecommendationCallback callback) {
  callback(std::nullopt, pending());
}
void PayTamsaCloud::supportCityList(const std::string&, PayCityCardListCallback callback) {
  callback(std::nullopt, pending());
}
void PayTamsaCloud::openedCityList(const std::string&, PayCityCardListCallback callback) {
  callback(std::nullopt, pending());
}
// The missing agreement is passed as a null pointer, where the city queries pass std::nullopt.
void PayTamsaCloud::fetchProtocol(const PayCity&, PayServiceProtocolCallback callback) { callback(nullptr, pending()); }
void PayTamsaCloud::configProtocol(const std::string&, PayErrorCallback callback) { callback(pending()); }

}  // namespace queldapay
