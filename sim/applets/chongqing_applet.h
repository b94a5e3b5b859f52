#pragma once

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Chongqing card is two applications, installed together. The applet holds the number file (short
// file 05: number 2300010012345678 at bytes 12 to 19 of 48 bytes).
[[nodiscard]] SimApplet chongqingApplet();

// The second application (A0 00 00 00 03 86 98 07 01): the validity file (short file 15, 32 bytes:
// valid 2021-05-01 to 2031-04-30 at bytes 4 to 11), balance 2650, three trip records and two top-ups.
[[nodiscard]] SimApplet chongqingSecondApplication();

}  // namespace queldapay::sim
