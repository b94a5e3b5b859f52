#pragma once

#include <string_view>

namespace queldapay::detail {

// Case-insensitive search of a pattern anywhere in a text, with the platform engine's syntax and
// answers (ICU, no option but case-insensitivity; a pattern that does not compile finds nothing).
//
// Every reply check of the library lands here, once per card command, with patterns that repeat
// step after step; some come from servers. So compiled patterns are cached, and the search runs on
// RE2, whose time is linear in the text, whenever RE2 is certain to give ICU's answer: the text is
// lower-case hex (what every caller searches) and the pattern keeps to a syntax whose meaning the two
// engines share on such text. Anything else (back-references, look-around, possessive or atomic
// groups, Unicode properties, nested sets, ...) stays on ICU, whose time limit turns a runaway search
// into "not found".
[[nodiscard]] bool regexSearch(std::string_view pattern, std::string_view text);

enum class RegexEngine {
  none,         // the pattern does not compile: every search finds nothing
  linear,       // RE2 searches hex text
  backtracking  // ICU, bounded by its time limit
};
// The engine that searches hex text for this pattern.
[[nodiscard]] RegexEngine regexEngineFor(std::string_view pattern);

}  // namespace queldapay::detail
