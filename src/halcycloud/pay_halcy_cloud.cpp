#include "queldapay/halcycloud/pay_halcy_cloud.h"

namespace queldapay {

void PayHalcyCloud::lockCard(std::shared_ptr<HalcyOperationParam>, bool, PayErrorCallback) {}
void PayHalcyCloud::deleteCard(std::shared_ptr<HalcyOperationParam>, PayErrorCallback) {}
void PayHalcyCloud::recharge(std::shared_ptr<HalcyOperationParam>, PayErrorCallback) {}
void PayHalcyCloud::loadCap(std::shared_ptr<HalcyOperationParam>, PayErrorCallback) {}
void PayHalcyCloud::issuecard(std::shared_ptr<HalcyOperationParam>, PayErrorCallback) {}
void PayHalcyCloud::issueReCharge(std::shared_ptr<HalcyOperationParam>, PayErrorCallback) {}

}  // namespace queldapay
