#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "queldapay/platform/bytes.h"

namespace queldapay {

// Lower-case hex of an integer in whole bytes: "00" to "ff" for 0 to 255.
[[nodiscard]] std::string toRadix16(std::int64_t value);
// Reads toRadix16's text back as a base-16 number: the value itself for 0 to 255 (no BCD decoding).
[[nodiscard]] std::int64_t toIntRadix16(std::int64_t value);
// The byte count as two hex digits followed by the bytes' hex: the Lc and data of a short command.
[[nodiscard]] std::string countHexCombin(ByteView data);
// Case-insensitive search of a pattern in the data's lower-case hex text; false when the pattern
// does not compile or the search runs past its time limit.
[[nodiscard]] bool validateRegex(ByteView data, std::string_view pattern);
// The first four bytes, big-endian. Missing bytes count as absent high-order bytes: fewer than four
// bytes never read past the buffer.
[[nodiscard]] std::uint32_t toUInt32(ByteView data);
// Substring counted in user-perceived characters; length -1 runs to the end. Arguments outside the
// text give the part of the range that exists (empty when none).
[[nodiscard]] std::string paySubString(std::string_view text, std::int64_t start, std::int64_t length);
// Percent coding of a URL query component; the empty text when it fails.
[[nodiscard]] std::string urlEncoded(std::string_view text);
[[nodiscard]] std::string urlDecoded(std::string_view text);
// A string dictionary as compact JSON text; the empty text when it cannot be written (not UTF-8).
[[nodiscard]] std::string json(const std::map<std::string, std::string>& dictionary);

}  // namespace queldapay
