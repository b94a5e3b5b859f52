#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/host/ql_service_wallet.h"
#include "sim/sim_band.h"
#include "sim/sim_service_core.h"
#include "sim/sim_wallet_records.h"

namespace queldapay::sim {

// The code and message of a wallet reply; either may be absent.
struct WalletReply {
  std::optional<std::string> code = "0000";
  std::optional<std::string> msg = "success";
};

// The simulated answers to the wallet requests for card scripts, orders and fees.
//
// Orders and fees answer what a test set (by default "0000" with a small payload), recording every
// argument. Dates are recorded as microseconds since the epoch, in decimal.
//
// Card scripts are played by a simulated card-issuing server: it hands out the steps of each action
// (load, issue, top up in two steps, issue and top up, lock, unlock, delete) for the city's card and
// builds later steps from the results the library uploads. The commands are GlobalPlatform-like
// card-content commands that sim/sim_card_content.h teaches the band (SimCardContent::attach). Tests may instead queue
// answers of their own, which the server hands out first, one per script request.
class SimWalletService : public virtual QLServiceWalletAPI, public virtual SimServiceCore {
 public:
  SimWalletService();

  // --- orders and fees -------------------------------------------------------------------------
  struct FeeAnswer {
    WalletReply reply;
    std::optional<std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>> fees;
  };
  struct OrderAnswer {
    WalletReply reply;
    std::shared_ptr<QLServiceAPIWalletOrderProtocol> order;
  };
  struct OrderListAnswer {
    WalletReply reply;
    std::optional<std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>> orders;
  };
  struct OrderDetailAnswer {
    WalletReply reply;
    std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol> detail;
  };
  void setOrderFeeAnswer(FeeAnswer answer);
  void setOrderAnswer(OrderAnswer answer);
  void setOrderListAnswer(OrderListAnswer answer);
  void setOrderDetailAnswer(OrderDetailAnswer answer);
  void setRefundAnswer(WalletReply answer);

  // --- the card-issuing server -----------------------------------------------------------------
  // One answer to a script request: the reply and the step (absent: no step at all).
  struct ScriptAnswer {
    WalletReply reply;
    std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> step;
  };
  // Handed out, one per script request (first or upload), before the server plays its own steps.
  void queueScriptAnswers(std::vector<ScriptAnswer> answers);

  // The card the server issues for an applet AID: its files, purse and PIN are personalised from
  // this applet (a new card's purses start at 0 and its record files empty). A Hefei card by default.
  void setCardTemplate(SimApplet card);

  // The amount a top-up credits (the server's view of the paid order), 1000 by default.
  void setTopUpAmount(std::uint32_t amount);
  // What the server answers to an upload marked failed (by default code "2001"); an absent value
  // makes it go on with the script as if the step had passed.
  void setFailedStepReply(std::optional<WalletReply> reply);

  // The request object of a script as the service object read it when a request arrived.
  struct RequestSnapshot {
    std::string aid, balance, cityID, cardNumber, tamsaCityID, extraInfo, fetchMode, orderToken, orderID;
    std::uint64_t type = 0;
    std::string cloud;  // "tamsa" or "halcy" by the object's class, "" for any other
  };
  // One step report of the library, as it stood when the upload arrived.
  struct Upload {
    std::optional<std::string> session;
    std::optional<std::string> nextStep;
    bool success = false;
    std::optional<std::vector<SimAPDUCommand>> commands;
    RequestSnapshot request;
  };
  [[nodiscard]] std::vector<RequestSnapshot> scriptRequests() const;  // first requests, in order
  [[nodiscard]] std::vector<Upload> uploads() const;

  // --- QLServiceWalletAPI ----------------------------------------------------------------------
  std::shared_ptr<QLServiceRequest> wallet_APDUWithProtocol(std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> request,
                                                            APDUCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_APDUWithResult(std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> result,
                                                          std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> apdu,
                                                          bool resultSucess, APDUCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_orderFeeWithCityID(const std::string& cityID, std::int64_t orderType,
                                                              const std::string& tamsaCardName,
                                                              OrderFeeCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_orderWithCityID(const std::string& cityID, const std::string& feeID,
                                                           std::int64_t orderType, std::int64_t paymentChannel,
                                                           std::int64_t paymentAmount, OrderCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_orderListWithCityID(const std::string& cityID, const std::string& tamsaCardName,
                                                               PayDate startDate, PayDate endDate, std::int64_t count,
                                                               std::int64_t orderCategory,
                                                               OrderListCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_orderDetailWithOrderID(const std::string& orderID,
                                                                  OrderDetailCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_refundWithOrderID(const std::string& orderID,
                                                             RefundCompletion completion) override;

 private:
  struct Session;
  // The server's answer to a script request; `uploaded` is absent for the first request.
  ScriptAnswer playScript(const RequestSnapshot& request, const std::optional<Upload>& uploaded);
  // The session of a first request, none when the server offers no such card. With the lock held.
  std::shared_ptr<Session> openSession(const RequestSnapshot& request);
  // The session's next step, or its end. With the lock held.
  ScriptAnswer nextStep(const std::shared_ptr<Session>& session, const std::optional<Upload>& uploaded);

  // A copy of an answer taken under the lock, so that it can be delivered from any thread.
  template <class T>
  [[nodiscard]] T lockedCopy(const T& answer) const {
    std::lock_guard lock(walletMutex_);
    return answer;
  }
  mutable std::mutex walletMutex_;
  FeeAnswer feeAnswer_;
  OrderAnswer orderAnswer_;
  OrderListAnswer orderListAnswer_;
  OrderDetailAnswer orderDetailAnswer_;
  WalletReply refundAnswer_;
  std::vector<ScriptAnswer> queued_;
  std::uint32_t topUpAmount_ = 1000;
  std::optional<WalletReply> failedStepReply_ = WalletReply{"2001", "step failed"};
  std::vector<RequestSnapshot> scriptRequests_;
  std::vector<Upload> uploads_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<Bytes, SimApplet> templates_;
  int nextSession_ = 1;
};

}  // namespace queldapay::sim
