#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Suzhou card with sample data: files in DF 01, number 3100512000123456, valid 2020-03-01 to
// 2030-02-28, balance 4120, four trip records (one of them a top-up). Its balance and records need
// the scheme's PIN, 58 07 29; its card file does not.
[[nodiscard]] SimApplet suzhouApplet();

}  // namespace queldapay::sim
