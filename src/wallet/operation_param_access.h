#pragma once

#include "queldapay/host/ql_service_wallet.h"

namespace queldapay::detail {

// The card operations' way to the action code, which the application neither sees nor sets. Each
// cloud's parameter object befriends this one accessor, so that the shared code needs neither cloud.
struct OperationParamAccess {
  template <class Param>
  static void setActionType(Param& param, QLServiceWalletInstructionType type) {
    param.actionType_.store(type);
  }
};

}  // namespace queldapay::detail
