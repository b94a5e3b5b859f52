#pragma once

#include <memory>
#include <string>

#include "queldapay/platform/coordinate.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_order_type.h"
#include "queldapay/protocol/wallet_callbacks.h"

namespace queldapay {

// The card operations take the parameter object the application made with its own header.
class TamsaOperationParam;

// The interface of the Tamsa wallet cloud. Every operation answers through its callback, once;
// the threads are those each implementation documents.
class QueldapayTamsaCloudProtocol {
 public:
  virtual ~QueldapayTamsaCloudProtocol() = default;

  // --- fees and orders ---
  virtual void queryRelativeCost(PayOrderType type, const PayCity& inCity, PayOrderFeeCallback callback) = 0;
  virtual void generateOrder(const std::string& feeID, const PayCity& in, PayOrderResultCallback callback) = 0;
  virtual void ordersList(const PayCity& with, PayOrderListCallback callback) = 0;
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
  virtual void lockCard(std::shared_ptr<TamsaOperationParam> param, bool enable, PayErrorCallback callback) = 0;
  virtual void recharge(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) = 0;
  virtual void deleteCard(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) = 0;
  virtual void loadCap(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) = 0;
  virtual void issuecard(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) = 0;
};

}  // namespace queldapay
