#pragma once

#include "queldapay/halcycloud/halcy_operation_param.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"

namespace queldapay::detail {

// The card operations' way to the action code, which the application neither sees nor sets.
struct OperationParamAccess {
  static void setActionType(TamsaOperationParam& param, QLServiceWalletInstructionType type) {
    param.actionType_.store(type);
  }
  static void setActionType(HalcyOperationParam& param, QLServiceWalletInstructionType type) {
    param.actionType_.store(type);
  }
};

}  // namespace queldapay::detail
