#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Jilin card with sample data: number 190442013579bdf0246, valid 2020-01-01 to 2030-12-31,
// balance 8650 with nothing overdrawn, three trip records (one of them a top-up) and two top-ups.
[[nodiscard]] SimApplet jilinApplet();

}  // namespace queldapay::sim
