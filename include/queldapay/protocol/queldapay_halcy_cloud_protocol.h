#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "queldapay/platform/coordinate.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/profile/order_state.h"
#include "queldapay/profile/pay_channel.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_order_type.h"
#include "queldapay/protocol/wallet_callbacks.h"

namespace queldapay {

// The card operations take the parameter object the application made with its own header.
class HalcyOperationParam;

// The interface of the Halcy wallet cloud. Every operation answers through its callback, once;
// the threads are those each implementation documents.
class QueldapayHalcyCloudProtocol {
 public:
  virtual ~QueldapayHalcyCloudProtocol() = default;

  // --- fees and orders ---
  virtual void queryRelativeCost(PayOrderType type, const PayCity& inCity, PayOrderFeeCallback callback) = 0;
  virtual void generateOrder(PayOrderType type, const PayCity& inCity, PayChannel payChannel, std::int64_t payAmount,
                             PayOrderResultCallback callback) = 0;
  // `city`: none for every city.
  virtual void ordersList(PayDate from, PayDate to, OrderState orderState, std::optional<PayCity> city,
                          PayOrderListCallback callback) = 0;
  // The city left out is none. An overload rather than a default argument: the city stands before the
  // callback, and a default on a virtual would bind to the static type anyway.
  void ordersList(PayDate from, PayDate to, OrderState orderState, PayOrderListCallback callback) {
    ordersList(from, to, orderState, std::nullopt, std::move(callback));
  }
  virtual void orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) = 0;
  virtual void requestRefund(const std::string& orderNum, PayErrorCallback callback) = 0;

  // --- cities ---
  virtual void queryRecommondCardInfoList(const Coordinate& with, PayCityRecommendationCallback callback) = 0;
  virtual void supportCityList(const std::string& deviceID, PayCityCardListCallback callback) = 0;
  virtual void openedCityList(const std::string& deviceID, PayCityCardListCallback callback) = 0;

  // --- agreements ---
  virtual void fetchProtocol(const PayCity& city, PayServiceProtocolCallback callback) = 0;
  virtual void configProtocol(const std::string& protocolID, PayErrorCallback callback) = 0;

  // --- card operations (server-driven card scripts) ---
  virtual void lockCard(std::shared_ptr<HalcyOperationParam> param, bool enable, PayErrorCallback callback) = 0;
  virtual void deleteCard(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) = 0;
  virtual void recharge(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) = 0;
  virtual void loadCap(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) = 0;
  virtual void issuecard(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) = 0;
  virtual void issueReCharge(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) = 0;
};

}  // namespace queldapay
