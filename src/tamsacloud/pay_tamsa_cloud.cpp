// The Tamsa cloud's card operations: each runs one server-driven card script.
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

#include "wallet/card_operation.h"
#include "tamsacloud/pay_tamsa_operation.h"

namespace queldapay {

namespace {

using Action = QLServiceWalletInstructionType;

// `tokenMessage`: the refusal of an empty token, for the operations that need one.
void run(std::shared_ptr<TamsaOperationParam> param, Action action, const char* tokenMessage,
         PayErrorCallback callback) {
  if (!param) return detail::refuse(callback, "Tamsa参数不能为空");
  if (tokenMessage != nullptr && param->token().empty()) return detail::refuse(callback, tokenMessage);
  detail::startCardOperation<detail::PayTamsaOperation>(std::move(param), action, std::move(callback));
}

}  // namespace

// The Tamsa server reads lockCardB as the lock and lockCardA as the unlock, the reverse of Halcy.
void PayTamsaCloud::lockCard(std::shared_ptr<TamsaOperationParam> param, bool enable, PayErrorCallback callback) {
  run(std::move(param), enable ? Action::lockCardB : Action::lockCardA, nullptr, std::move(callback));
}

void PayTamsaCloud::recharge(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::recharge, "Tamsa充值，token不能为空", std::move(callback));
}

void PayTamsaCloud::deleteCard(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::deleteCard, nullptr, std::move(callback));
}

void PayTamsaCloud::loadCap(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::loadCap, "Tamsa下载cap包，token不能为空", std::move(callback));
}

void PayTamsaCloud::issuecard(std::shared_ptr<TamsaOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::issueCard, "Tamsa开卡，token不能为空", std::move(callback));
}

}  // namespace queldapay
