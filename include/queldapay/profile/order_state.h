#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "queldapay/profile/raw_value.h"

namespace queldapay {

// The state filter of an order list.
enum class OrderState {
  normal,
  abnormal,
  all,
};

template <>
struct RawValues<OrderState> {
  static constexpr std::array<std::pair<OrderState, std::string_view>, 3> table{{
      {OrderState::normal, "normal"},
      {OrderState::abnormal, "abnormal"},
      {OrderState::all, "all"},
  }};
};

}  // namespace queldapay
