#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Wuhan card with sample data: logical number 0000000020481639 (printed 020481642), valid
// 2021-03-01 to 2031-02-28, balance 1880, three trips (one of them a top-up). Its card file and
// records need the applet PIN (580729, the reader's default); its balance does not.
[[nodiscard]] SimApplet wuhanApplet();

}  // namespace queldapay::sim
