/*
 * Binds a card number to a device and unbinds it through the host service. Both methods wrap one
 * service call in a ServerRequest that is sent from payQueue and answers the callback there too,
 * with flagCompletion turning the host's reply into that answer.
 */
#include <memory>
#include <string>

#include "queldapay/paycloud/bind_card.h"
#include "queldapay/paycloud/pay_cloud.h"
#include "service/server_request.h"

namespace queldapay {
namespace {

constexpr detail::RequestRoute kRoute{.send = detail::SendFrom::payQueue, .answer = detail::AnswerOn::payQueue};

}  // namespace

void PayCloud::bindCard(std::string_view deviceID, std::string_view cardNumber, std::int64_t deviceType,
                        const PayCity& city, ErrorCallback callback) {
  // The text views are copied into the task, since the caller's text may be gone when payQueue
  // runs it.
  detail::ServerRequest(kRoute, std::move(callback))
      .send([deviceID = std::string(deviceID), cardNumber = std::string(cardNumber), deviceType, city](
                QLServiceAPI& service, const detail::Reply<>& reply) {
        // The city and the number travel inside the card object, while the device is named by
        // separate arguments.
        auto card = std::make_shared<BindCard>(city);
        card->setApi_busCardsBindingCardID(cardNumber);
        return service.busCardsBinding_bindWithDeviceID(deviceID, deviceType, std::move(card),
                                                        detail::flagCompletion(reply));
      });
}

void PayCloud::unBindCard(std::string_view deviceID, std::string_view cardNumber, ErrorCallback callback) {
  detail::ServerRequest(kRoute, std::move(callback))
      .send([deviceID = std::string(deviceID), cardNumber = std::string(cardNumber)](QLServiceAPI& service,
                                                                                      const detail::Reply<>& reply) {
        return service.busCardsBinding_unbindWithDeviceID(deviceID, cardNumber, detail::flagCompletion(reply));
      });
}

}  // namespace queldapay
