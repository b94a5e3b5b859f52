#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace queldapay {

// Each enumeration with fixed values specialises RawValues<E> with
//   static constexpr std::array<std::pair<E, R>, N> table;
// where R is std::int64_t or std::string_view. rawValue/fromRaw then work the same for all of them.
template <class E>
struct RawValues;

template <class E>
[[nodiscard]] constexpr auto rawValue(E value) {
  for (const auto& [c, raw] : RawValues<E>::table) {
    if (c == value) return raw;
  }
  return RawValues<E>::table.front().second;  // unreachable for a declared case
}

// Exact match, letter case included; no value when no case has this raw value.
template <class E, class R>
[[nodiscard]] constexpr std::optional<E> fromRaw(const R& raw) {
  for (const auto& [c, r] : RawValues<E>::table) {
    if (r == raw) return c;
  }
  return std::nullopt;
}

}  // namespace queldapay
