#pragma once

#include "queldapay/host/ql_service_api.h"
#include "sim/sim_bus_card_service.h"
#include "sim/sim_card_id_service.h"
#include "sim/sim_wallet_city_service.h"
#include "sim/sim_wallet_service.h"

namespace queldapay::sim {

// The simulated service object: each area answers in a class of its own; this joins them into the
// one object the host would hand over. Every request is recorded (see SimServiceCore).
class SimService final : public QLServiceAPI,
                         public SimCardIDService,
                         public SimBusCardService,
                         public SimWalletService,
                         public SimWalletCityService {};

}  // namespace queldapay::sim
