#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "queldapay/profile/raw_value.h"

namespace queldapay {

// The kind of an order, sent to the backends as its raw value.
enum class PayOrderType : std::int64_t {
  activateCard = 1,
  recharge = 2,
  all = 3,
};

template <>
struct RawValues<PayOrderType> {
  static constexpr std::array<std::pair<PayOrderType, std::int64_t>, 3> table{{
      {PayOrderType::activateCard, 1},
      {PayOrderType::recharge, 2},
      {PayOrderType::all, 3},
  }};
};

}  // namespace queldapay
