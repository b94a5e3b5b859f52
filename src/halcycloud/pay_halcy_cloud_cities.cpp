#include "wallet/wallet_city_operations.h"
#include "queldapay/halcycloud/pay_halcy_cloud.h"

namespace queldapay {

std::vector<PayCityCardInfo> PayHalcyCloud::generateCityInformation(
    const std::vector<std::shared_ptr<QLServiceAPIBUSCardCity>>& cities) {
  return detail::cityInformation(cities);
}

void PayHalcyCloud::queryRecommondCardInfoList(const Coordinate&, PayCityRecommendationCallback callback) {
  detail::recommendationNotOffered(std::move(callback));
}

// The device ID is the caller's argument: the deviceID field is the application's own.
void PayHalcyCloud::supportCityList(const std::string& deviceID, PayCityCardListCallback callback) {
  detail::supportCityList(deviceID, std::move(callback));
}

void PayHalcyCloud::openedCityList(const std::string& deviceID, PayCityCardListCallback callback) {
  detail::openedCityList(deviceID, std::move(callback));
}

void PayHalcyCloud::fetchProtocol(const PayCity& city, PayServiceProtocolCallback callback) {
  // This cloud reads the catalog on the work queue and answers on the service object's thread.
  detail::fetchProtocol([city] { return city.info().tamsaName; }, detail::AnswerOn::serviceThread,
                        std::move(callback));
}

void PayHalcyCloud::configProtocol(const std::string& protocolID, PayErrorCallback callback) {
  detail::configProtocol(protocolID, std::move(callback));
}

}  // namespace queldapay
