#include <memory>
#include <string>

#include "paycloud/pay_cloud_support.h"
#include "queldapay/paycloud/bind_card.h"
#include "queldapay/paycloud/pay_cloud.h"

namespace queldapay {

void PayCloud::bindCard(std::string_view deviceID, std::string_view cardNumber, std::int64_t deviceType,
                        const PayCity& city, ErrorCallback callback) {
  PayTransmit::shared().payQueue().async([deviceID = std::string(deviceID), cardNumber = std::string(cardNumber),
                                          deviceType, city, once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(detail::noServiceError());
      return;
    }
    auto card = std::make_shared<BindCard>(city);
    card->setApi_busCardsBindingCardID(cardNumber);
    (void)service->busCardsBinding_bindWithDeviceID(deviceID, deviceType, std::move(card),
                                                    detail::answerOnPayQueue(once));
  });
}

void PayCloud::unBindCard(std::string_view deviceID, std::string_view cardNumber, ErrorCallback callback) {
  PayTransmit::shared().payQueue().async([deviceID = std::string(deviceID), cardNumber = std::string(cardNumber),
                                          once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(detail::noServiceError());
      return;
    }
    (void)service->busCardsBinding_unbindWithDeviceID(deviceID, cardNumber, detail::answerOnPayQueue(once));
  });
}

}  // namespace queldapay
