#include "wallet/wallet_order_operations.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "queldapay/se/pay_transmit.h"
#include "wallet/order_converters.h"
#include "wallet/wallet_reply.h"

namespace queldapay::detail {
namespace {

void onPayQueue(DispatchQueue::Task task) { PayTransmit::shared().payQueue().async(std::move(task)); }

// The service object, or none after the callback has been told, on the work queue, that there is none.
template <class Callback, class... Failure>
std::shared_ptr<QLServiceAPI> serviceOrFail(Callback& callback, Failure... failure) {
  auto service = PayTransmit::shared().nfcService();
  if (!service) {
    onPayQueue([callback = std::move(callback), failure...] { callback(failure..., noServiceError()); });
  }
  return service;
}

}  // namespace

void sendOrderFee(PayOrderType type, const PayCity& city, const std::string& tamsaCardName, std::int64_t platformCode,
                  PayOrderFeeCallback callback) {
  const auto service = serviceOrFail(callback, std::optional<PayOrderFee>());
  if (!service) return;
  const OnceCallback<PayOrderFeeCallback> once(std::move(callback));
  auto request = service->wallet_orderFeeWithCityID(
      city.info().code, rawValue(type), tamsaCardName,
      [once, type, city, platformCode](
          std::optional<std::string> code, std::optional<std::string> msg,
          std::optional<std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>> fees) {
        auto done = once.take();
        if (!done) return;
        onPayQueue([done = std::move(done), type, city, platformCode, code = std::move(code), msg = std::move(msg),
                    fees = std::move(fees)] {
          if (auto error = walletReplyError(code, msg, platformCode)) {
            done(std::nullopt, std::move(error));
          } else if (!fees) {
            done(std::nullopt, walletReplyFailure(code, msg, platformCode));
          } else {
            done(PayOrderFee{type, city, orderFees(*fees)}, std::nullopt);
          }
        });
      });
  printRequest(request);
}

void sendOrder(const std::string& cityID, const std::string& feeID, std::int64_t orderType, std::int64_t paymentChannel,
               std::int64_t paymentAmount, bool printed, PayOrderResultCallback callback) {
  const auto service = serviceOrFail(callback, std::optional<PayOrderResult>());
  if (!service) return;
  const OnceCallback<PayOrderResultCallback> once(std::move(callback));
  auto request = service->wallet_orderWithCityID(
      cityID, feeID, orderType, paymentChannel, paymentAmount,
      [once](std::optional<std::string> code, std::optional<std::string> msg,
             std::shared_ptr<QLServiceAPIWalletOrderProtocol> order) {
        auto done = once.take();
        if (!done) return;
        onPayQueue([done = std::move(done), code = std::move(code), msg = std::move(msg), order = std::move(order)] {
          if (auto error = walletReplyError(code, msg)) {
            done(std::nullopt, std::move(error));
          } else if (!order) {
            done(std::nullopt, walletReplyFailure(code, msg));
          } else {
            done(orderResult(*order), std::nullopt);
          }
        });
      });
  if (printed) printRequest(request);
}

void sendOrderList(const std::string& cityID, const std::string& tamsaCardName, PayDate startDate, PayDate endDate,
                   std::int64_t orderCategory, PayOrderListCallback callback) {
  const auto service = serviceOrFail(callback, std::vector<PayOrderInfo>());
  if (!service) return;
  const OnceCallback<PayOrderListCallback> once(std::move(callback));
  auto request = service->wallet_orderListWithCityID(
      cityID, tamsaCardName, startDate, endDate, kOrderListCount, orderCategory,
      [once](std::optional<std::string> code, std::optional<std::string> msg,
             std::optional<std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>> orders) {
        auto done = once.take();
        if (!done) return;
        onPayQueue([done = std::move(done), code = std::move(code), msg = std::move(msg), orders = std::move(orders)] {
          if (auto error = walletReplyError(code, msg)) {
            done({}, std::move(error));
          } else {
            done(orders ? orderList(*orders) : std::vector<PayOrderInfo>(), std::nullopt);
          }
        });
      });
  printRequest(request);
}

void sendOrderDetail(const std::string& orderNum, PayOrderInfoCallback callback) {
  const auto service = serviceOrFail(callback, std::optional<PayOrderInfo>());
  if (!service) return;
  const OnceCallback<PayOrderInfoCallback> once(std::move(callback));
  (void)service->wallet_orderDetailWithOrderID(
      orderNum, [once, orderNum](std::optional<std::string> code, std::optional<std::string> msg,
                                 std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol> detail) {
        auto done = once.take();
        if (!done) return;
        onPayQueue([done = std::move(done), orderNum, code = std::move(code), msg = std::move(msg),
                    detail = std::move(detail)] {
          if (auto error = walletReplyError(code, msg)) {
            done(std::nullopt, std::move(error));
          } else if (!detail) {
            done(std::nullopt, walletReplyFailure(code, msg));
          } else {
            auto info = orderInfo(*detail);
            info.orderNum = orderNum;
            done(std::move(info), std::nullopt);
          }
        });
      });
}

void sendRefund(const std::string& orderNum, PayErrorCallback callback) {
  const auto service = serviceOrFail(callback);
  if (!service) return;
  const OnceCallback<PayErrorCallback> once(std::move(callback));
  (void)service->wallet_refundWithOrderID(orderNum, [once](std::optional<std::string> code,
                                                           std::optional<std::string> msg) {
    auto done = once.take();
    if (!done) return;
    onPayQueue([done = std::move(done), code = std::move(code), msg = std::move(msg)] {
      done(walletReplyError(code, msg));
    });
  });
}

}  // namespace queldapay::detail
