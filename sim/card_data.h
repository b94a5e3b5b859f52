#pragma once

// Builders for the data that transit applets hold, so that tests and the demo describe a card by its
// fields rather than by long hex strings.

#include <cstdint>
#include <string_view>

#include "queldapay/platform/bytes.h"

namespace queldapay::sim {

// Four bytes, big-endian.
[[nodiscard]] Bytes u32be(std::uint32_t value);

// Digits written as BCD, two per byte: "20190715" gives 20 19 07 15. Any hex digit is taken as it is,
// so tests can also write dates that are not valid BCD ("2019FF15"). Throws std::invalid_argument for
// an odd count or a character that is not a hex digit.
[[nodiscard]] Bytes bcd(std::string_view digits);

// The 23-byte transit record: bytes 0 to 4 a record header (transaction counter 00 01, then zeros),
// 5 to 8 the amount, 9 the type code, 10 to 15 a terminal number, 16 to 19 the date as BCD
// ("YYYYMMDD"), 20 to 22 the time as BCD ("hhmmss").
[[nodiscard]] Bytes transitRecord(std::uint32_t amount, std::uint8_t typeCode, std::string_view bcdDate = "20190715",
                                  std::string_view bcdTime = "120000");

// The 28-byte card file: `head` at bytes 0 to 19 (the card data, card number included, padded with
// zeros; at most 20 bytes), then the start and end of validity as BCD dates ("YYYYMMDD").
[[nodiscard]] Bytes cardFile(ByteView head, std::string_view start = "20190101", std::string_view end = "20291231");

// `part` written over `base` from `offset`, growing `base` with zeros as needed: for card files whose
// fields stand at other offsets.
[[nodiscard]] Bytes placed(Bytes base, std::size_t offset, ByteView part);

}  // namespace queldapay::sim
