#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "queldapay/platform/bytes.h"

namespace queldapay::hex {

// Two lower-case digits per byte.
[[nodiscard]] std::string encode(ByteView bytes);
// Two upper-case digits per byte: the form servers and card numbers carry.
[[nodiscard]] std::string encodeUpper(ByteView bytes);

// Strict: digits of either case in pairs; a lone digit is the one byte of its value.
// Anything else (odd length above one, a sign, a blank, a non-hex character) gives no value,
// so a half-decoded command can never reach the card.
[[nodiscard]] std::optional<Bytes> decode(std::string_view text);

// For built-in constants only: the text is known to be valid, and a typo must fail loudly.
[[nodiscard]] Bytes literal(std::string_view text);

}  // namespace queldapay::hex
