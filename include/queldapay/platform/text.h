#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queldapay::text {

// Byte offsets of the user-perceived character (extended grapheme cluster) boundaries of a UTF-8
// text, from 0 to its size inclusive.
[[nodiscard]] std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// Whether a text from a server can stand as a URL reference: a non-empty run of the ASCII characters
// a URL may hold (no blanks, controls or "<>\^`{|}), well-formed % escapes, one fragment at most.
[[nodiscard]] bool isURLText(std::string_view text);

// Percent-encodes every byte outside the allowed set, as %XX with upper-case digits.
enum class PercentSet {
  urlQuery,    // letters, digits, - . _ ~ ! $ & ' ( ) * + , ; = : @ / ?
  unreserved,  // letters, digits, - . _ ~ only: safe for a single key or value
};
[[nodiscard]] std::string percentEncode(std::string_view text, PercentSet allowed);
// No value for a malformed escape or a result that is not UTF-8.
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text);

}  // namespace queldapay::text
