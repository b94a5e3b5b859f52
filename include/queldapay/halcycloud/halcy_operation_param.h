#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "queldapay/host/ql_service_wallet.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay {

namespace detail {
struct OperationParamAccess;
}

// The request of a Halcy card script. The application sets the order, the phone, the agreement it
// confirmed and any stored request text; the card operation sets the action. The service object
// reads the ten request properties; the computed ones follow the fields at each read. Keep the
// object unchanged while an operation runs with it.
class HalcyOperationParam final : public QLServiceAPIWalletOrderRequestAPDUProtocol {
 public:
  explicit HalcyOperationParam(PayCity city) : city_(city) {}

  [[nodiscard]] const PayCity& city() const { return city_; }

  [[nodiscard]] const std::string& orderNum() const { return orderNum_; }
  void setOrderNum(std::string orderNum) { orderNum_ = std::move(orderNum); }
  // A phone number: sent to the server, never printed.
  [[nodiscard]] const std::string& phone() const { return phone_; }
  void setPhone(std::string phone) { phone_ = std::move(phone); }
  // The agreement the user confirmed; an empty identifier still counts as one.
  [[nodiscard]] const std::optional<std::string>& protocolID() const { return protocolID_; }
  void setProtocolID(std::optional<std::string> id) { protocolID_ = std::move(id); }

  void setApi_walletOrderRequestAPDUAid(std::string value) { aid_ = std::move(value); }
  void setApi_walletOrderRequestAPDUOrderToken(std::string value) { orderToken_ = std::move(value); }
  void setApi_walletOrderRequestAPDUFetchMode(std::string value) { fetchMode_ = std::move(value); }
  void setApi_walletOrderRequestAPDUBalance(std::string value) { balance_ = std::move(value); }
  void setApi_walletOrderRequestAPDUCardNumber(std::string value) { cardNumber_ = std::move(value); }
  void setApi_walletOrderRequestAPDUTamsaCityID(std::string value) { tamsaCityID_ = std::move(value); }

  // --- QLServiceAPIWalletOrderRequestAPDUProtocol ------------------------------------------------
  [[nodiscard]] std::string api_walletOrderRequestAPDUAid() const override { return aid_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUBalance() const override { return balance_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUCityID() const override;  // the city's code
  [[nodiscard]] std::string api_walletOrderRequestAPDUCardNumber() const override { return cardNumber_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUTamsaCityID() const override { return tamsaCityID_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUExtraInfo() const override;
  [[nodiscard]] std::string api_walletOrderRequestAPDUFetchMode() const override { return fetchMode_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUOrderToken() const override { return orderToken_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUOrderID() const override { return orderNum_; }
  [[nodiscard]] QLServiceWalletInstructionType api_walletOrderRequestAPDUType() const override {
    return actionType_.load();
  }

 private:
  friend struct detail::OperationParamAccess;

  PayCity city_;
  std::string orderNum_;
  std::string phone_;
  std::optional<std::string> protocolID_;
  // Written by the card operation on the work queue while the service object may read it.
  std::atomic<QLServiceWalletInstructionType> actionType_{QLServiceWalletInstructionType::recharge};
  std::string aid_;
  std::string orderToken_;
  std::string fetchMode_;
  std::string balance_;
  std::string cardNumber_;
  std::string tamsaCityID_;
};

}  // namespace queldapay
