/*
 * Sends the fee, order, order list, order detail and refund requests and converts their replies.
 * Each function wraps its callback in a ServerRequest, makes one host call, and lets WalletRule
 * judge the code and message that come back. Where a success is worthless without its payload,
 * needsPayload is put around the rule, and the converting function can then dereference the
 * payload without a check of its own. No state is shared between requests: arguments and payloads
 * travel inside the closures.
 */
#include "wallet/wallet_order_operations.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "wallet/order_converters.h"
#include "wallet/wallet_reply.h"

namespace queldapay::detail {
namespace {

using Fees = std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>;
using Details = std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>;

// For the requests that leave from the work queue and are not marked as printed; the others spell
// out their own route.
constexpr RequestRoute kFromQueue{.send = SendFrom::payQueue, .answer = AnswerOn::payQueue};

}  // namespace

void sendOrderFee(PayOrderType type, const PayCity& city, const std::string& tamsaCardName, std::int64_t platformCode,
                  PayOrderFeeCallback callback) {
  constexpr RequestRoute route{.send = SendFrom::caller, .answer = AnswerOn::payQueue, .printed = true};
  ServerRequest(route, std::move(callback), std::optional<PayOrderFee>())
      .send([type, city, tamsaCardName, platformCode](QLServiceAPI& service,
                                                      const Reply<std::optional<PayOrderFee>>& reply) {
        return service.wallet_orderFeeWithCityID(
            city.info().code, rawValue(type), tamsaCardName,
            [reply, type, city, platformCode](std::optional<std::string> code, std::optional<std::string> msg,
                                              std::optional<Fees> fees) {
              // Read before the call below, because the order in which arguments are evaluated is
              // unspecified and `fees` is moved from in one of them.
              const bool present = fees.has_value();
              // Presence is all that is asked for: an empty fee vector passes and gives an order
              // fee without entries. `platformCode` goes into the rule, so a refusal and a missing
              // payload both carry it.
              reply.answer(needsPayload(WalletRule{std::move(code), std::move(msg), platformCode}, present),
                           [type, city, fees = std::move(fees)] { return PayOrderFee{type, city, orderFees(*fees)}; });
            });
      });
}

void sendOrder(SendFrom from, bool printed, std::function<OrderRequest()> request, PayOrderResultCallback callback) {
  const RequestRoute route{.send = from, .answer = AnswerOn::payQueue, .printed = printed};
  ServerRequest(route, std::move(callback), std::optional<PayOrderResult>())
      .send([request = std::move(request)](QLServiceAPI& service, const Reply<std::optional<PayOrderResult>>& reply) {
        // Called once, on the sending thread, so the five arguments below come from one and the
        // same request object.
        const auto order = request();
        return service.wallet_orderWithCityID(
            order.cityID, order.feeID, order.orderType, order.paymentChannel, order.paymentAmount,
            [reply](std::optional<std::string> code, std::optional<std::string> msg,
                    std::shared_ptr<QLServiceAPIWalletOrderProtocol> created) {
              // A null order is the missing payload here. It is tested before the pointer is moved
              // into the converter.
              const bool present = created != nullptr;
              reply.answer(needsPayload(WalletRule{std::move(code), std::move(msg)}, present),
                           [created = std::move(created)] { return orderResult(*created); });
            });
      });
}

void sendOrderList(std::function<OrderListRequest()> request, PayOrderListCallback callback) {
  constexpr RequestRoute route{.send = SendFrom::payQueue, .answer = AnswerOn::payQueue, .printed = true};
  ServerRequest(route, std::move(callback), std::vector<PayOrderInfo>())
      .send([request = std::move(request)](QLServiceAPI& service, const Reply<std::vector<PayOrderInfo>>& reply) {
        // Built only when the request is sent, so a date taken from the clock in `request` is that
        // of the sending, not of the call to sendOrderList.
        const auto list = request();
        return service.wallet_orderListWithCityID(
            list.cityID, list.tamsaCardName, list.startDate, list.endDate, kOrderListCount, list.orderCategory,
            [reply](std::optional<std::string> code, std::optional<std::string> msg, std::optional<Details> orders) {
              reply.answer(WalletRule{std::move(code), std::move(msg)}, [orders = std::move(orders)] {
                // The rule stands without needsPayload, so a success with no list reaches this
                // line and becomes an empty vector.
                return orders ? orderList(*orders) : std::vector<PayOrderInfo>();
              });
            });
      });
}

void sendOrderDetail(const std::string& orderNum, PayOrderInfoCallback callback) {
  ServerRequest(kFromQueue, std::move(callback), std::optional<PayOrderInfo>())
      .send([orderNum](QLServiceAPI& service, const Reply<std::optional<PayOrderInfo>>& reply) {
        return service.wallet_orderDetailWithOrderID(
            orderNum, [reply, orderNum](std::optional<std::string> code, std::optional<std::string> msg,
                                        std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol> detail) {
              const bool present = detail != nullptr;
              reply.answer(needsPayload(WalletRule{std::move(code), std::move(msg)}, present),
                           [orderNum, detail = std::move(detail)] {
                             auto info = orderInfo(*detail);
                             // Set after the conversion so that it wins: if "A" was asked for and
                             // the detail names "B", the caller gets "A".
                             info.orderNum = orderNum;
                             return info;
                           });
            });
      });
}

void sendRefund(const std::string& orderNum, PayErrorCallback callback) {
  // A refund has no payload, so the request carries no refusal value and the rule alone decides
  // between an error and none.
  ServerRequest(kFromQueue, std::move(callback)).send([orderNum](QLServiceAPI& service, const Reply<>& reply) {
    return service.wallet_refundWithOrderID(orderNum, [reply](std::optional<std::string> code,
                                                              std::optional<std::string> msg) {
      reply.answer(WalletRule{std::move(code), std::move(msg)});
    });
  });
}

}  // namespace queldapay::detail
