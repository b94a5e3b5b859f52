#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Xi'an card with sample data: number "710012345678)", valid 2020-06-01 to 2030-05-31, balance
// 1880, three trip records and one top-up record.
[[nodiscard]] SimApplet xiAnApplet();

}  // namespace queldapay::sim
