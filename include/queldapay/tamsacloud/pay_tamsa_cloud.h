#pragma once

#include <memory>
#include <string>
#include <vector>

#include "queldapay/host/ql_service_wallet.h"
#include "queldapay/profile/pay_order_fee.h"
#include "queldapay/profile/pay_order_info.h"
#include "queldapay/profile/pay_order_result.h"
#include "queldapay/protocol/queldapay_tamsa_cloud_protocol.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"

namespace queldapay {

// The Tamsa wallet cloud. Holds no state: the facade makes one and every call stands alone.
class PayTamsaCloud final : public QueldapayTamsaCloudProtocol {
 public:
  PayTamsaCloud() = default;

  // --- fees and orders: the fee query and the order creation send from the caller's thread, the
  // others from the work queue; every callback runs on the work queue ---
  void queryRelativeCost(PayOrderType type, const PayCity& inCity, PayOrderFeeCallback callback) override;
  void generateOrder(const std::string& feeID, const PayCity& in, PayOrderResultCallback callback) override;
  void ordersList(const PayCity& with, PayOrderListCallback callback) override;
  void orderInfo(const std::string& orderNum, PayOrderInfoCallback callback) override;
  void requestRefund(const std::string& orderNum, PayErrorCallback callback) override;

  // --- cities ---
  void queryRecommondCardInfoList(const Coordinate& with, PayCityRecommendationCallback callback) override;
  void supportCityList(const std::string& deviceID, PayCityCardListCallback callback) override;
  void openedCityList(const std::string& deviceID, PayCityCardListCallback callback) override;

  // --- agreements ---
  void fetchProtocol(const PayCity& city, PayServiceProtocolCallback callback) override;
  void configProtocol(const std::string& protocolID, PayErrorCallback callback) override;

  // --- card operations: a missing token fails at once on the caller's thread with paramError;
  // otherwise the script runs from the work queue and the callback runs there, once ---
  void lockCard(std::shared_ptr<TamsaOperationParam> param, bool enable, PayErrorCallback callback) override;
  void recharge(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) override;
  void deleteCard(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) override;
  void loadCap(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) override;
  void issuecard(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) override;

  // --- converters of the service object's order records, the ones both wallet clouds apply ---
  // A null item is skipped.
  [[nodiscard]] static std::vector<PayOrderFee::Fee> generateOrderFee(
      const std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>& fees);
  // With the cashier's payment URL when the order carries signed data (a JSON object) and a pay URL.
  [[nodiscard]] static PayOrderResult generateOrder(const QLServiceAPIWalletOrderProtocol& order);
  [[nodiscard]] static PayOrderInfo generateOrderInfo(const QLServiceAPIWalletOrderDetailProtocol& detail);
  // A null detail is skipped.
  [[nodiscard]] static std::vector<PayOrderInfo> generateOrderList(
      const std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>& details);

  // The cashier's scheme and host ("https://cashier.example.com" by default), before the path of
  // the payment page. A process-wide setting.
  [[nodiscard]] static std::string cashierBaseAddress();
  static void setCashierBaseAddress(std::string schemeAndHost);
};

}  // namespace queldapay
