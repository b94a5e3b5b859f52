#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/se/pay_transmit.h"
#include "wallet/wallet_order_operations.h"

namespace queldapay {
namespace {

std::int64_t paymentChannelCode(PayChannel channel) {
  switch (channel) {
    case PayChannel::alipay:
      return 1;
    case PayChannel::wechat:
      return 0;
    case PayChannel::testAlipay:
      return 3;
  }
  return 1;
}

// The backend's category is the state's position, not its text.
std::int64_t orderCategory(OrderState state) {
  switch (state) {
    case OrderState::normal:
      return 0;
    case OrderState::abnormal:
      return 1;
    case OrderState::all:
      return 2;
  }
  return 2;
}

}  // namespace

// Sent from the caller's thread; this backend does not take the card name here.
void PayHalcyCloud::queryRelativeCost(PayOrderType type, const PayCity& inCity, PayOrderFeeCallback callback) {
  detail::sendOrderFee(type, inCity, "", /*platformCode=*/-1, std::move(callback));
}

void PayHalcyCloud::generateOrder(PayOrderType type, const PayCity& inCity, PayChannel payChannel,
                                  std::int64_t payAmount, PayOrderResultCallback callback) {
  PayTransmit::shared().payQueue().async([type, city = inCity, payChannel, payAmount,
                                          callback = std::move(callback)]() mutable {
    detail::sendOrder(city.info().code, "", rawValue(type), paymentChannelCode(payChannel), payAmount,
                      /*printed=*/true, std::move(callback));
  });
}

void PayHalcyCloud::ordersList(PayDate from, PayDate to, OrderState orderState, std::optional<PayCity> city,
                               PayOrderListCallback callback) {
  PayTransmit::shared().payQueue().async([from, to, orderState, city, callback = std::move(callback)]() mutable {
    detail::sendOrderList(city ? city->info().code : "", "", from, to, orderCategory(orderState), std::move(callback));
  });
}

void PayHalcyCloud::orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) {
  PayTransmit::shared().payQueue().async([orderNum, callback = std::move(callback)]() mutable {
    detail::sendOrderDetail(orderNum, std::move(callback));
  });
}

void PayHalcyCloud::requestRefund(const std::string& orderNum, PayErrorCallback callback) {
  PayTransmit::shared().payQueue().async([orderNum, callback = std::move(callback)]() mutable {
    detail::sendRefund(orderNum, std::move(callback));
  });
}

}  // namespace queldapay
