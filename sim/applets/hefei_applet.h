#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Hefei card with sample data: number 31000123, valid 2019-01-01 to 2029-12-31, balance 5230, four
// trip records (one of them a top-up) and two top-up records.
[[nodiscard]] SimApplet hefeiApplet();

}  // namespace queldapay::sim
