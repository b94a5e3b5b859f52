#pragma once

#include "queldapay/host/ql_service_wallet.h"
#include "sim/sim_service_core.h"

namespace queldapay::sim {

// The simulated answers to the wallet requests for card scripts, orders and fees.
class SimWalletService : public virtual QLServiceWalletAPI, public virtual SimServiceCore {};

}  // namespace queldapay::sim
