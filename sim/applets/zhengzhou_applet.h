#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Zhengzhou card with sample data: number 4108002790356c0b, valid 2020-06-01 to 2030-05-31,
// balance 3260, three local trips, two remote trips and two top-ups.
[[nodiscard]] SimApplet zhengzhouApplet();

}  // namespace queldapay::sim
