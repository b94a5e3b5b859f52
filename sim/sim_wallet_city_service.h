#pragma once

#include "queldapay/host/ql_service_wallet_city.h"
#include "sim/sim_service_core.h"

namespace queldapay::sim {

// The simulated answers to the wallet requests for city lists and agreements.
class SimWalletCityService : public virtual QLServiceWalletCityAPI, public virtual SimServiceCore {};

}  // namespace queldapay::sim
