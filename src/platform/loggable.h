#pragma once

#include <string>
#include <string_view>

namespace queldapay::detail {

// A server's or a host's words as they may stand inside one line of a log: valid UTF-8 with no
// character that a log reader or a terminal takes for a line's end or a command. Each C0 or C1
// control, DEL, U+2028 and U+2029 becomes a space, and so does each byte that starts no well-formed
// UTF-8 sequence (a lone 0x85 is a line break to a reader that decodes Latin-1, an overlong C0 8A a
// line feed to a lax decoder). Everything else, any script and emoji among it, stays as it was.
[[nodiscard]] std::string loggable(std::string_view text);

}  // namespace queldapay::detail
