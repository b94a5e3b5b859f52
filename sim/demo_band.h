#pragma once

#include <memory>

#include "sim/sim_band.h"

namespace queldapay::sim {

// A band holding the sample card of every scheme the library reads, some activated for contactless
// use and some not: what the demo lists and reads.
[[nodiscard]] std::shared_ptr<SimBand> makeDemoBand();

}  // namespace queldapay::sim
