#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sim_band.h"

namespace queldapay::sim {

// A Beijing card with sample data: own number 7104923658a03ce1, valid 2015-01-01 to 2035-01-01,
// balance 4200 with no overdraft, three trip records and two top-ups. Its master file 3F00 holds
// the number and dates (SFI 04) and the overdraft (SFI 05, at offset 5); the directory 1001 holds
// the purse, the trips (SFI 18h) and the top-ups (SFI 13h).
[[nodiscard]] SimApplet beijinApplet();

// The card's own number, sent to the server, and the card ID a server gives for it (register the
// pair with SimService::setCardIDAnswer to show it).
inline const std::string beijinCardNumber = "7104923658a03ce1";
inline const std::string beijinCardID = "1000751012345678";

// A 23-byte top-up record: the balance before and after as signed 24-bit values, two bytes of
// terminal data, the date as BCD ("YYMMDD"), then zeros.
[[nodiscard]] Bytes beijinTopUpRecord(std::int32_t before, std::int32_t after, std::string_view bcdDate);

}  // namespace queldapay::sim
