#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/raw_value.h"

namespace queldapay {

enum class DealType : std::int64_t {
  recharge = 0,
  localConsumption = 1,
  remoteConsumption = 2,
  openCard = 3,
};

template <>
struct RawValues<DealType> {
  static constexpr std::array<std::pair<DealType, std::int64_t>, 4> table{{
      {DealType::recharge, 0},
      {DealType::localConsumption, 1},
      {DealType::remoteConsumption, 2},
      {DealType::openCard, 3},
  }};
};

// One transaction record. There are no defaults: every field is given.
struct DealInfo {
  DealInfo(PayDate time, std::int64_t amount, DealType type) : dealTime(time), dealAmount(amount), dealType(type) {}

  PayDate dealTime;
  std::int64_t dealAmount;  // in the card's own unit, as read
  DealType dealType;
};

}  // namespace queldapay
