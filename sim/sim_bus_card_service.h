#pragma once

#include "queldapay/host/ql_service_buscard.h"
#include "sim/sim_service_core.h"

namespace queldapay::sim {

// The simulated answers to the service-cloud requests.
class SimBusCardService : public virtual QLServiceBusCardAPI, public virtual SimServiceCore {};

}  // namespace queldapay::sim
