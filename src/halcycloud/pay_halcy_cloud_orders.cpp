/*
 * Turns the fee, order, list, detail and refund calls into the shared wallet order operations,
 * which take over the callback. Channels and order states are translated here into the backend's
 * numbers. Creating and listing orders pass a lambda that builds the request when the shared code
 * calls it, while the other calls hand their arguments over directly.
 */
#include "queldapay/halcycloud/pay_halcy_cloud.h"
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
  // Reached by a value with no case above, such as a cast integer, which is then sent as alipay's
  // 1.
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
  // The lambda keeps its own copy of the city, because the object behind inCity may be gone by the
  // time the request is built.
  detail::sendOrder(
      detail::SendFrom::payQueue, /*printed=*/true,
      [type, city = inCity, payChannel, payAmount] {
        return detail::OrderRequest{city.info().code, "", rawValue(type), paymentChannelCode(payChannel), payAmount};
      },
      std::move(callback));
}

void PayHalcyCloud::ordersList(PayDate from, PayDate to, OrderState orderState, std::optional<PayCity> city,
                               PayOrderListCallback callback) {
  detail::sendOrderList(
      [from, to, orderState, city] {
        // Without a city the code is sent empty.
        return detail::OrderListRequest{city ? city->info().code : "", "", from, to, orderCategory(orderState)};
      },
      std::move(callback));
}

void PayHalcyCloud::orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) {
  detail::sendOrderDetail(orderNum, std::move(callback));
}

void PayHalcyCloud::requestRefund(const std::string& orderNum, PayErrorCallback callback) {
  detail::sendRefund(orderNum, std::move(callback));
}

}  // namespace queldapay
