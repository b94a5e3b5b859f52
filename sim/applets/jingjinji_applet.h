#pragma once

#include <string>

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Jingjinji card with sample data: card-file number 310001234567890abcd, valid 2022-03-01 to
// 2032-02-29, balance 4460 with nothing overdrawn, three trip records and one top-up.
[[nodiscard]] SimApplet jingjinjiApplet();

// The number the reader sends to the server for this card, and the card ID a server gives for it
// (register the pair with SimService::setCardIDAnswer to show it).
inline const std::string jingjinjiCardNumber = "310001234567890abcd";
inline const std::string jingjinjiCardID = "3100012345";

}  // namespace queldapay::sim
