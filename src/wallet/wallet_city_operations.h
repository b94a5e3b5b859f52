#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_city_card_info.h"
#include "queldapay/protocol/wallet_callbacks.h"
#include "service/server_request.h"

// The city-list and agreement operations, which both wallet clouds offer alike. The clouds differ
// only in where an agreement reply is handled, which the caller chooses.
namespace queldapay {
class QLServiceAPIBUSCardCity;
}

namespace queldapay::detail {

// The service object's city records as the library's card offers; a record without a catalog city
// is skipped.
[[nodiscard]] std::vector<PayCityCardInfo> cityInformation(
    const std::vector<std::shared_ptr<QLServiceAPIBUSCardCity>>& cities);

// Sends from the work queue; converts and calls back there. A refused reply gives an empty list.
void supportCityList(const std::string& deviceID, PayCityCardListCallback callback);
// As above, but a refused reply gives no list, and every opened card is installed.
void openedCityList(const std::string& deviceID, PayCityCardListCallback callback);

// The first agreement of the reply whose service name is the card's Tamsa name. The request is sent
// from the work queue, where `cardName` is called: a cloud that must read the catalog before the hop
// passes a name it has already read.
void fetchProtocol(std::function<std::string()> cardName, AnswerOn answerOn, PayServiceProtocolCallback callback);
// Sends from the work queue; calls back on the service object's reply thread.
void configProtocol(const std::string& protocolID, PayErrorCallback callback);

// Not offered by either cloud: answers once, on the work queue, with no result and an error saying so.
void recommendationNotOffered(PayCityRecommendationCallback callback);

}  // namespace queldapay::detail
