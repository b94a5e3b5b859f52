/*
 * Hands the Tamsa cloud's city and agreement calls to the shared wallet functions, moving each
 * callback along with its call. Only the agreement query adds choices of its own: the city's Tamsa
 * name and the queue for the answer.
 */
#include "wallet/wallet_city_operations.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

namespace queldapay {

// The coordinate is dropped; the shared function gets the callback alone.
void PayTamsaCloud::queryRecommondCardInfoList(const Coordinate&, PayCityRecommendationCallback callback) {
  detail::recommendationNotOffered(std::move(callback));
}

void PayTamsaCloud::supportCityList(const std::string& deviceID, PayCityCardListCallback callback) {
  detail::supportCityList(deviceID, std::move(callback));
}

void PayTamsaCloud::openedCityList(const std::string& deviceID, PayCityCardListCallback callback) {
  detail::openedCityList(deviceID, std::move(callback));
}

// The closure holds the name and not `city`, so it keeps no reference to the caller's object.
void PayTamsaCloud::fetchProtocol(const PayCity& city, PayServiceProtocolCallback callback) {
  // This cloud reads the catalog on the caller's thread, before the hop.
  detail::fetchProtocol([name = city.info().tamsaName] { return name; }, detail::AnswerOn::payQueue,
                        std::move(callback));
}

void PayTamsaCloud::configProtocol(const std::string& protocolID, PayErrorCallback callback) {
  detail::configProtocol(protocolID, std::move(callback));
}

}  // namespace queldapay
