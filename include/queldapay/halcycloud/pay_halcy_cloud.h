#pragma once

#include <memory>
#include <string>
#include <vector>

#include "queldapay/halcycloud/halcy_operation_param.h"
#include "queldapay/protocol/queldapay_halcy_cloud_protocol.h"

namespace queldapay {

class QLServiceAPIBUSCardCity;

// The Halcy wallet cloud. Holds no state of its own: the facade makes one and every call stands alone.
class PayHalcyCloud final : public QueldapayHalcyCloudProtocol {
 public:
  PayHalcyCloud() = default;

  // The application's own texts: empty at creation, never read by the library.
  std::string extendedInfo;
  std::string deviceID;

  // --- fees and orders: the fee query sends from the caller's thread, the others from the work
  // queue; every callback runs on the work queue ---
  void queryRelativeCost(PayOrderType type, const PayCity& inCity, PayOrderFeeCallback callback) override;
  void generateOrder(PayOrderType type, const PayCity& inCity, PayChannel payChannel, std::int64_t payAmount,
                     PayOrderResultCallback callback) override;
  void ordersList(PayDate from, PayDate to, OrderState orderState, std::optional<PayCity> city,
                  PayOrderListCallback callback) override;
  using QueldapayHalcyCloudProtocol::ordersList;  // the city left out is none
  void orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) override;
  void requestRefund(const std::string& orderNum, PayErrorCallback callback) override;

  // --- cities ---
  void queryRecommondCardInfoList(const Coordinate& with, PayCityRecommendationCallback callback) override;
  void supportCityList(const std::string& deviceID, PayCityCardListCallback callback) override;
  void openedCityList(const std::string& deviceID, PayCityCardListCallback callback) override;

  // --- agreements ---
  void fetchProtocol(const PayCity& city, PayServiceProtocolCallback callback) override;
  void configProtocol(const std::string& protocolID, PayErrorCallback callback) override;

  // --- card operations: a missing order number (and for an issue, a missing phone) fails at once
  // on the caller's thread with paramError; otherwise the script runs from the work queue and the
  // callback runs there, once ---
  void lockCard(std::shared_ptr<HalcyOperationParam> param, bool enable, PayErrorCallback callback) override;
  void deleteCard(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) override;
  void recharge(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) override;
  void loadCap(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) override;
  void issuecard(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) override;
  void issueReCharge(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) override;

  // The service object's city records as the library's card offers, shared by both clouds (library use).
  [[nodiscard]] static std::vector<PayCityCardInfo> generateCityInformation(
      const std::vector<std::shared_ptr<QLServiceAPIBUSCardCity>>& cities);
};

}  // namespace queldapay
