/*
 * Measures JSON nesting with loops instead of recursion, so that deep input cannot exhaust the
 * stack while it is being checked.
 */
#include "platform/json_text.h"

#include <utility>
#include <vector>

namespace queldapay::detail {

bool jsonTextWithinDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // The depth is unsigned, and a stray closer at zero would wrap it.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

bool jsonValueWithinDepth(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    // A container's own level is one above its parent's: with limit 1, [[1]] fails at the inner
    // array.
    if (level + 1 > limit) return false;
    for (const auto& child : *current) pending.emplace_back(&child, level + 1);
  }
  return true;
}

}  // namespace queldapay::detail
