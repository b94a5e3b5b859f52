#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "queldapay/host/ql_service_request.h"
#include "queldapay/platform/local_date.h"

namespace queldapay {

// The action of a card script, as the card-issuing server knows it.
enum class QLServiceWalletInstructionType : std::uint64_t {
  loadCap = 0,
  issueCard = 1,
  recharge = 2,
  issueReCharge = 3,
  lockCardA = 4,
  lockCardB = 5,
  deleteCard = 6,
};

// --- card scripts -----------------------------------------------------------------------------------

// One command of a script step. The server's commands arrive in this form (index, hex command,
// optional check pattern); the library reports each command it sent back in the same form, with the
// card's response as upper-case hex in the result.
class QLServiceAPIWalletOrderAPDUCommandProtocol {
 public:
  virtual ~QLServiceAPIWalletOrderAPDUCommandProtocol() = default;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderAPDUIndex() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderAPDUCommand() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderAPDUCheckCode() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderAPDUResult() const = 0;
};

using QLServiceWalletAPDUCommands = std::vector<std::shared_ptr<QLServiceAPIWalletOrderAPDUCommandProtocol>>;

// One step of a card script: the server's step, and the library's report of it.
class QLServiceAPIWalletOrderAPDUProtocol {
 public:
  virtual ~QLServiceAPIWalletOrderAPDUProtocol() = default;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderAPDUSession() const = 0;
  // "EOF" ends the script.
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderAPDUNextStep() const = 0;
  [[nodiscard]] virtual std::optional<QLServiceWalletAPDUCommands> api_walletOrderAPDUCommands() const = 0;
};

// The request of a card script: what the server needs to know about the card and the action. The
// service object reads these whenever it likes; every text is present, at worst empty.
class QLServiceAPIWalletOrderRequestAPDUProtocol {
 public:
  virtual ~QLServiceAPIWalletOrderRequestAPDUProtocol() = default;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUAid() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUBalance() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUCityID() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUCardNumber() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUTamsaCityID() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUExtraInfo() const = 0;  // a JSON object
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUFetchMode() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUOrderToken() const = 0;
  [[nodiscard]] virtual std::string api_walletOrderRequestAPDUOrderID() const = 0;
  [[nodiscard]] virtual QLServiceWalletInstructionType api_walletOrderRequestAPDUType() const = 0;
};

// --- orders and fees --------------------------------------------------------------------------------

// One fee item of a city's card. Amounts are the backend's own units.
class QLServiceAPIWalletOrderFeeProtocol {
 public:
  virtual ~QLServiceAPIWalletOrderFeeProtocol() = default;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderFeeID() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeOpenCard() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeShiftin() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeShiftout() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeRecharges() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeDiscountedOpenCard() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeDiscountedShiftin() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeDiscountedShiftout() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderFeeDiscountedRecharges() const = 0;
};

// A created order.
class QLServiceAPIWalletOrderProtocol {
 public:
  virtual ~QLServiceAPIWalletOrderProtocol() = default;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderID() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_walletOrderExpire() const = 0;
  // A JSON object whose pairs are the cashier's query fields. Signed: a secret, never printed.
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderSignedData() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderPayUrl() const = 0;
};

// One order as the backend describes it. An action token is a key-value object ("rechargeAmount",
// "token", "type"); the service object hands it over as it got it, so it may be anything.
class QLServiceAPIWalletOrderDetailProtocol {
 public:
  virtual ~QLServiceAPIWalletOrderDetailProtocol() = default;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailID() const = 0;
  [[nodiscard]] virtual std::uint64_t api_walletOrderDetailPaymentChannel() const = 0;
  [[nodiscard]] virtual std::uint64_t api_walletOrderDetailType() const = 0;
  [[nodiscard]] virtual std::uint64_t api_walletOrderDetailStatus() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailStatusDescription() const = 0;
  [[nodiscard]] virtual std::int64_t api_walletOrderDetailAmount() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_walletOrderDetailTime() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailSerialNumber() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailCityID() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailTamsaCityID() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<nlohmann::json>> api_walletOrderDetailActionToken() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailOrderID() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailOrderSource() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_walletOrderDetailPayTime() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletOrderDetailTamaCardName() const = 0;
};

// --- the requests -----------------------------------------------------------------------------------

// The wallet-cloud requests (wallet_) of the host's service object: card scripts, orders and fees.
// Each completion receives the reply code ("0000" success, "-1" network failure), the message and
// the payload, any of them possibly absent, on a thread of the service object's choosing. Each
// request returns the host's handle on it, or none.
class QLServiceWalletAPI {
 public:
  using APDUCompletion = std::function<void(std::optional<std::string> code, std::optional<std::string> msg,
                                            std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> step)>;
  using OrderFeeCompletion =
      std::function<void(std::optional<std::string> code, std::optional<std::string> msg,
                         std::optional<std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>> fees)>;
  using OrderCompletion = std::function<void(std::optional<std::string> code, std::optional<std::string> msg,
                                             std::shared_ptr<QLServiceAPIWalletOrderProtocol> order)>;
  using OrderListCompletion =
      std::function<void(std::optional<std::string> code, std::optional<std::string> msg,
                         std::optional<std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>> orders)>;
  using OrderDetailCompletion = std::function<void(std::optional<std::string> code, std::optional<std::string> msg,
                                                   std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol> detail)>;
  using RefundCompletion = std::function<void(std::optional<std::string> code, std::optional<std::string> msg)>;

  virtual ~QLServiceWalletAPI() = default;

  // The first step of a card script.
  virtual std::shared_ptr<QLServiceRequest> wallet_APDUWithProtocol(
      std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> request, APDUCompletion completion) = 0;
  // The report of one step (`result`: session, next step and the commands sent with their
  // responses); the completion receives the next step.
  virtual std::shared_ptr<QLServiceRequest> wallet_APDUWithResult(
      std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> result,
      std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> apdu, bool resultSucess,
      APDUCompletion completion) = 0;

  virtual std::shared_ptr<QLServiceRequest> wallet_orderFeeWithCityID(const std::string& cityID, std::int64_t orderType,
                                                                      const std::string& tamsaCardName,
                                                                      OrderFeeCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> wallet_orderWithCityID(const std::string& cityID, const std::string& feeID,
                                                                   std::int64_t orderType, std::int64_t paymentChannel,
                                                                   std::int64_t paymentAmount,
                                                                   OrderCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> wallet_orderListWithCityID(const std::string& cityID,
                                                                       const std::string& tamsaCardName,
                                                                       PayDate startDate, PayDate endDate,
                                                                       std::int64_t count, std::int64_t orderCategory,
                                                                       OrderListCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> wallet_orderDetailWithOrderID(const std::string& orderID,
                                                                          OrderDetailCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> wallet_refundWithOrderID(const std::string& orderID,
                                                                     RefundCompletion completion) = 0;
};

}  // namespace queldapay
