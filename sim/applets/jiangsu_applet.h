#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Jiangsu interconnect card with sample data: files in AD F1, number 2150700891000259731, valid
// 2022-01-01 to 2032-12-31, balance 1500 with nothing overdrawn, three trip records (one of them a
// top-up) and two top-up records.
[[nodiscard]] SimApplet jiangsuApplet();

}  // namespace queldapay::sim
