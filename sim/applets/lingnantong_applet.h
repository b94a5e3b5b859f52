#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Lingnantong card with sample data: number 5120334455, valid 2022-09-01 to 2032-08-31, balance
// 4410, three trips (one of them a top-up). The card file (88 bytes) lies in directory DD F1, the
// purse and the trips in directory AD F3.
[[nodiscard]] SimApplet lingnantongApplet();

}  // namespace queldapay::sim
