#pragma once

// Reading JSON that comes from outside the library. nlohmann's parser keeps its own stack, but
// writing, copying and comparing a value recurse once per level: a server text of a few hundred
// kilobytes nested a hundred thousand deep would exhaust the stack the moment anything touched it.
// Every outside JSON is read through here, so nothing deeper than the limit ever reaches the rest
// of the library.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace queldapay::detail {

// Far above anything a real order or token carries (they are flat objects), far below what the
// recursion of a value's copy or dump can survive on any thread's stack.
inline constexpr std::size_t kJsonDepthLimit = 64;

// Whether no object or array of the text sits deeper than `limit` levels (a scalar is level 0, the
// outermost object or array level 1). Brackets inside strings do not count. For a text that is not
// JSON at all the answer means nothing; the parser refuses such a text anyway.
[[nodiscard]] bool jsonTextWithinDepth(std::string_view text, std::size_t limit = kJsonDepthLimit);

// The same test on a value that the host has already parsed, without recursion.
[[nodiscard]] bool jsonValueWithinDepth(const nlohmann::json& value, std::size_t limit = kJsonDepthLimit);

// The parsed text, or no value when it is not JSON or nests deeper than the limit: a text too deep
// is as malformed as one that does not parse.
template <class Json = nlohmann::json>
[[nodiscard]] std::optional<Json> parseJsonText(std::string_view text) {
  if (!jsonTextWithinDepth(text)) return std::nullopt;
  auto value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace queldapay::detail
