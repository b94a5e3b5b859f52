// The Halcy cloud's card operations: each runs one server-driven card script.
#include "queldapay/halcycloud/pay_halcy_cloud.h"

#include "halcycloud/pay_halcy_operation.h"
#include "wallet/card_operation.h"

namespace queldapay {

namespace {

using Action = QLServiceWalletInstructionType;

// The refusals of an empty order number and, for the operations that need one, an empty phone.
struct Checks {
  const char* orderNum = nullptr;
  const char* phone = nullptr;
};

void run(std::shared_ptr<HalcyOperationParam> param, Action action, Checks checks, PayErrorCallback callback) {
  if (!param) return detail::refuse(callback, "Halcy参数不能为空");
  if (checks.orderNum != nullptr && param->orderNum().empty()) return detail::refuse(callback, checks.orderNum);
  if (checks.phone != nullptr && param->phone().empty()) return detail::refuse(callback, checks.phone);
  detail::startCardOperation<detail::PayHalcyOperation>(std::move(param), action, std::move(callback));
}

}  // namespace

// The Halcy server reads lockCardA as the lock and lockCardB as the unlock, the reverse of Tamsa.
void PayHalcyCloud::lockCard(std::shared_ptr<HalcyOperationParam> param, bool enable, PayErrorCallback callback) {
  run(std::move(param), enable ? Action::lockCardA : Action::lockCardB, {}, std::move(callback));
}

void PayHalcyCloud::deleteCard(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::deleteCard, {}, std::move(callback));
}

void PayHalcyCloud::recharge(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::recharge, {"Halcy充值，订单号不能为空"}, std::move(callback));
}

void PayHalcyCloud::loadCap(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::loadCap, {"Halcy下载cap包，订单号不能为空"}, std::move(callback));
}

void PayHalcyCloud::issuecard(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::issueCard, {"Halcy开卡，订单号不能为空", "Halcy开卡，手机号不能为空"},
      std::move(callback));
}

void PayHalcyCloud::issueReCharge(std::shared_ptr<HalcyOperationParam> param, PayErrorCallback callback) {
  run(std::move(param), Action::issueReCharge, {"Halcy开卡充值，订单号不能为空", "Halcy开卡充值，手机号不能为空"},
      std::move(callback));
}

}  // namespace queldapay
