#pragma once

#include <string>

#include "queldapay/platform/bytes.h"

namespace queldapay::detail {

// The card-number text of the Jilin, Guangxi, Jingjinji and Jiangsu card files: the lower-case hex of
// bytes 10 to 19 without its first digit (nineteen characters, nothing padded or converted). The
// reply must already have passed the card-file read, which guarantees those bytes.
[[nodiscard]] std::string motCardNumber(ByteView cardFile);

}  // namespace queldapay::detail
