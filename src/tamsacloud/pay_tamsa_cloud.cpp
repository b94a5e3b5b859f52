#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

namespace queldapay {

void PayTamsaCloud::lockCard(std::shared_ptr<TamsaOperationParam>, bool, PayErrorCallback) {}
void PayTamsaCloud::recharge(std::shared_ptr<TamsaOperationParam>, PayErrorCallback) {}
void PayTamsaCloud::deleteCard(std::shared_ptr<TamsaOperationParam>, PayErrorCallback) {}
void PayTamsaCloud::loadCap(std::shared_ptr<TamsaOperationParam>, PayErrorCallback) {}
void PayTamsaCloud::issuecard(std::shared_ptr<TamsaOperationParam>, PayErrorCallback) {}

}  // namespace queldapay
