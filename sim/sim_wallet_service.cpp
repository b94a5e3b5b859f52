#include "sim/sim_wallet_service.h"

#include <chrono>

#include "queldapay/profile/pay_city.h"

namespace queldapay::sim {

namespace {

std::string micros(PayDate date) {
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count());
}

SimWalletService::RequestSnapshot snapshot(const QLServiceAPIWalletOrderRequestAPDUProtocol* request) {
  SimWalletService::RequestSnapshot s;
  if (request == nullptr) return s;
  s.aid = request->api_walletOrderRequestAPDUAid();
  s.balance = request->api_walletOrderRequestAPDUBalance();
  s.cityID = request->api_walletOrderRequestAPDUCityID();
  s.cardNumber = request->api_walletOrderRequestAPDUCardNumber();
  s.tamsaCityID = request->api_walletOrderRequestAPDUTamsaCityID();
  s.extraInfo = request->api_walletOrderRequestAPDUExtraInfo();
  s.fetchMode = request->api_walletOrderRequestAPDUFetchMode();
  s.orderToken = request->api_walletOrderRequestAPDUOrderToken();
  s.orderID = request->api_walletOrderRequestAPDUOrderID();
  s.type = static_cast<std::uint64_t>(request->api_walletOrderRequestAPDUType());
  return s;
}

std::map<std::string, std::string> requestArgs(const SimWalletService::RequestSnapshot& s) {
  return {{"aid", s.aid},
          {"balance", s.balance},
          {"cityID", s.cityID},
          {"cardNumber", s.cardNumber},
          {"tamsaCityID", s.tamsaCityID},
          {"extraInfo", s.extraInfo},
          {"fetchMode", s.fetchMode},
          {"orderToken", s.orderToken},
          {"orderID", s.orderID},
          {"type", std::to_string(s.type)}};
}

}  // namespace

SimWalletService::SimWalletService() {
  auto fee = std::make_shared<SimOrderFee>();
  fee->feeID = "fee-1";
  fee->openCard = 2000;
  fee->discountedOpenCard = 1000;
  fee->recharges = 1000;
  fee->discountedRecharges = 1000;
  feeAnswer_.fees = std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>{fee};

  auto order = std::make_shared<SimOrder>();
  order->orderID = "order-0001";
  order->expire = std::chrono::system_clock::now() + std::chrono::minutes(30);
  order->signedData = R"({"orderId":"order-0001","amount":"3900","returnUrl":"https://app.example/paid"})";
  order->payUrl = "cashier";
  orderAnswer_.order = order;

  orderListAnswer_.orders = std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>{};

  auto detail = std::make_shared<SimOrderDetail>();
  detail->detailID = "order-0001";
  detail->type = 1;
  detail->status = 1001;
  detail->amount = 3900;
  detail->time = std::chrono::system_clock::now();
  detail->cityID = PayCity::hefei().info().code;
  orderDetailAnswer_.detail = detail;
}

void SimWalletService::setOrderFeeAnswer(FeeAnswer answer) {
  std::lock_guard lock(walletMutex_);
  feeAnswer_ = std::move(answer);
}
void SimWalletService::setOrderAnswer(OrderAnswer answer) {
  std::lock_guard lock(walletMutex_);
  orderAnswer_ = std::move(answer);
}
void SimWalletService::setOrderListAnswer(OrderListAnswer answer) {
  std::lock_guard lock(walletMutex_);
  orderListAnswer_ = std::move(answer);
}
void SimWalletService::setOrderDetailAnswer(OrderDetailAnswer answer) {
  std::lock_guard lock(walletMutex_);
  orderDetailAnswer_ = std::move(answer);
}
void SimWalletService::setRefundAnswer(WalletReply answer) {
  std::lock_guard lock(walletMutex_);
  refundAnswer_ = std::move(answer);
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderFeeWithCityID(const std::string& cityID,
                                                                              std::int64_t orderType,
                                                                              const std::string& tamsaCardName,
                                                                              OrderFeeCompletion completion) {
  auto request = record("wallet_orderFeeWithCityID",
                        {{"cityID", cityID}, {"orderType", std::to_string(orderType)}, {"tamsaCardName", tamsaCardName}});
  FeeAnswer a;
  {
    std::lock_guard lock(walletMutex_);
    a = feeAnswer_;
  }
  deliver("wallet_orderFeeWithCityID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.fees); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderWithCityID(const std::string& cityID,
                                                                           const std::string& feeID,
                                                                           std::int64_t orderType,
                                                                           std::int64_t paymentChannel,
                                                                           std::int64_t paymentAmount,
                                                                           OrderCompletion completion) {
  auto request = record("wallet_orderWithCityID", {{"cityID", cityID},
                                                   {"feeID", feeID},
                                                   {"orderType", std::to_string(orderType)},
                                                   {"paymentChannel", std::to_string(paymentChannel)},
                                                   {"paymentAmount", std::to_string(paymentAmount)}});
  OrderAnswer a;
  {
    std::lock_guard lock(walletMutex_);
    a = orderAnswer_;
  }
  deliver("wallet_orderWithCityID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.order); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderListWithCityID(
    const std::string& cityID, const std::string& tamsaCardName, PayDate startDate, PayDate endDate,
    std::int64_t count, std::int64_t orderCategory, OrderListCompletion completion) {
  auto request = record("wallet_orderListWithCityID", {{"cityID", cityID},
                                                       {"tamsaCardName", tamsaCardName},
                                                       {"startDate", micros(startDate)},
                                                       {"endDate", micros(endDate)},
                                                       {"count", std::to_string(count)},
                                                       {"orderCategory", std::to_string(orderCategory)}});
  OrderListAnswer a;
  {
    std::lock_guard lock(walletMutex_);
    a = orderListAnswer_;
  }
  deliver("wallet_orderListWithCityID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.orders); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderDetailWithOrderID(const std::string& orderID,
                                                                                  OrderDetailCompletion completion) {
  auto request = record("wallet_orderDetailWithOrderID", {{"orderID", orderID}});
  OrderDetailAnswer a;
  {
    std::lock_guard lock(walletMutex_);
    a = orderDetailAnswer_;
  }
  deliver("wallet_orderDetailWithOrderID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.detail); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_refundWithOrderID(const std::string& orderID,
                                                                             RefundCompletion completion) {
  auto request = record("wallet_refundWithOrderID", {{"orderID", orderID}});
  WalletReply a;
  {
    std::lock_guard lock(walletMutex_);
    a = refundAnswer_;
  }
  deliver("wallet_refundWithOrderID", [completion = std::move(completion), a] { completion(a.code, a.msg); });
  return request;
}

// --- card scripts ------------------------------------------------------------------------------------

void SimWalletService::queueScriptAnswers(std::vector<ScriptAnswer> answers) {
  std::lock_guard lock(walletMutex_);
  for (auto& a : answers) queued_.push_back(std::move(a));
}

void SimWalletService::setTopUpAmount(std::uint32_t amount) {
  std::lock_guard lock(walletMutex_);
  topUpAmount_ = amount;
}

void SimWalletService::setFailedStepReply(std::optional<WalletReply> reply) {
  std::lock_guard lock(walletMutex_);
  failedStepReply_ = std::move(reply);
}

std::vector<SimWalletService::RequestSnapshot> SimWalletService::scriptRequests() const {
  std::lock_guard lock(walletMutex_);
  return scriptRequests_;
}

std::vector<SimWalletService::Upload> SimWalletService::uploads() const {
  std::lock_guard lock(walletMutex_);
  return uploads_;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_APDUWithProtocol(
    std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> request, APDUCompletion completion) {
  const RequestSnapshot s = snapshot(request.get());
  auto handle = record("wallet_APDUWithProtocol", requestArgs(s));
  {
    std::lock_guard lock(walletMutex_);
    scriptRequests_.push_back(s);
  }
  const ScriptAnswer a = playScript(s, std::nullopt);
  deliver("wallet_APDUWithProtocol",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.step); });
  return handle;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_APDUWithResult(
    std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> result,
    std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> apdu, bool resultSucess, APDUCompletion completion) {
  Upload up;
  up.success = resultSucess;
  up.request = snapshot(apdu.get());
  if (result) {
    up.session = result->api_walletOrderAPDUSession();
    up.nextStep = result->api_walletOrderAPDUNextStep();
    if (const auto commands = result->api_walletOrderAPDUCommands()) {
      up.commands.emplace();
      for (const auto& c : *commands) {
        SimAPDUCommand copy;
        if (c) {
          copy.index = c->api_walletOrderAPDUIndex();
          copy.command = c->api_walletOrderAPDUCommand();
          copy.checkCode = c->api_walletOrderAPDUCheckCode();
          copy.result = c->api_walletOrderAPDUResult();
        }
        up.commands->push_back(std::move(copy));
      }
    }
  }
  auto args = requestArgs(up.request);
  args["session"] = up.session.value_or("");
  args["nextStep"] = up.nextStep.value_or("");
  args["resultSucess"] = resultSucess ? "true" : "false";
  args["results"] = up.commands ? std::to_string(up.commands->size()) : "absent";
  auto handle = record("wallet_APDUWithResult", std::move(args));
  {
    std::lock_guard lock(walletMutex_);
    uploads_.push_back(up);
  }
  const ScriptAnswer a = playScript(up.request, up);
  deliver("wallet_APDUWithResult",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.step); });
  return handle;
}

struct SimWalletService::Session {};

SimWalletService::ScriptAnswer SimWalletService::playScript(const RequestSnapshot&, const std::optional<Upload>&) {
  {
    std::lock_guard lock(walletMutex_);
    if (!queued_.empty()) {
      ScriptAnswer a = std::move(queued_.front());
      queued_.erase(queued_.begin());
      return a;
    }
  }
  auto step = std::make_shared<SimAPDUStep>();
  step->nextStep = "EOF";
  return ScriptAnswer{WalletReply{}, step};
}

}  // namespace queldapay::sim
