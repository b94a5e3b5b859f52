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

// The request of a Tamsa card script. The application makes one per operation and may set the
// agreement it confirmed and the stored request texts; the card operation sets the action. The
// service object reads the ten request properties; the computed ones follow the fields at each read.
// Keep the object unchanged while an operation runs with it.
class TamsaOperationParam final : public QLServiceAPIWalletOrderRequestAPDUProtocol {
 public:
  TamsaOperationParam(std::string token, PayCity in);

  [[nodiscard]] const PayCity& city() const { return city_; }
  [[nodiscard]] const std::string& fetchModel() const { return fetchModel_; }
  [[nodiscard]] const std::string& token() const { return token_; }

  // The agreement the user confirmed; an empty identifier still counts as one.
  [[nodiscard]] const std::optional<std::string>& protocolID() const { return protocolID_; }
  void setProtocolID(std::optional<std::string> id) { protocolID_ = std::move(id); }

  void setApi_walletOrderRequestAPDUTamsaCityID(std::string value) { tamsaCityID_ = std::move(value); }
  void setApi_walletOrderRequestAPDUCityID(std::string value) { cityID_ = std::move(value); }
  void setApi_walletOrderRequestAPDUBalance(std::string value) { balance_ = std::move(value); }
  void setApi_walletOrderRequestAPDUCardNumber(std::string value) { cardNumber_ = std::move(value); }
  void setApi_walletOrderRequestAPDUOrderID(std::string value) { orderID_ = std::move(value); }

  // --- QLServiceAPIWalletOrderRequestAPDUProtocol ------------------------------------------------
  [[nodiscard]] std::string api_walletOrderRequestAPDUAid() const override;  // the city's AID, upper-case hex
  [[nodiscard]] std::string api_walletOrderRequestAPDUBalance() const override { return balance_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUCityID() const override { return cityID_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUCardNumber() const override { return cardNumber_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUTamsaCityID() const override { return tamsaCityID_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUExtraInfo() const override;
  [[nodiscard]] std::string api_walletOrderRequestAPDUFetchMode() const override { return fetchModel_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUOrderToken() const override { return token_; }
  [[nodiscard]] std::string api_walletOrderRequestAPDUOrderID() const override { return orderID_; }
  [[nodiscard]] QLServiceWalletInstructionType api_walletOrderRequestAPDUType() const override {
    return actionType_.load();
  }

 private:
  friend struct detail::OperationParamAccess;

  PayCity city_;
  std::string fetchModel_;
  std::string token_;
  std::optional<std::string> protocolID_;
  // Written by the card operation on the work queue while the service object may read it.
  std::atomic<QLServiceWalletInstructionType> actionType_{QLServiceWalletInstructionType::recharge};
  std::string tamsaCityID_;
  std::string cityID_;
  std::string balance_ = "0";
  std::string cardNumber_;
  std::string orderID_;
};

}  // namespace queldapay
