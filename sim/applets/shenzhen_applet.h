#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Shenzhen card with sample data: number 491531066, valid 2018-01-01 to 2028-12-31, balance 2750
// (the purse holds it above its offset of 80000000h), three trips (one of them a top-up).
[[nodiscard]] SimApplet shenzhenApplet();

}  // namespace queldapay::sim
