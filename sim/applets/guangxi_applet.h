#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Guangxi card with sample data: number 771000000000001234a, valid 2021-06-01 to 2031-05-31,
// balance 1260 with nothing overdrawn, two trip records and one top-up.
[[nodiscard]] SimApplet guangxiApplet();

}  // namespace queldapay::sim
