#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "queldapay/profile/raw_value.h"

namespace queldapay {

// The backend's stock state of a card offer.
enum class CardStockState : std::int64_t {
  normal = 0,
  offline = 1,
  low = 2,
};

template <>
struct RawValues<CardStockState> {
  static constexpr std::array<std::pair<CardStockState, std::int64_t>, 3> table{{
      {CardStockState::normal, 0},
      {CardStockState::offline, 1},
      {CardStockState::low, 2},
  }};
};

// The state of a city's card offer; every case carries the stock level.
class CardState {
 public:
  enum class Kind {
    normal,    // any state but the two below
    install,   // a card of this city is installed on the band
    abnormal,  // the backend reports the card as abnormal
  };

  [[nodiscard]] static constexpr CardState normal(CardStockState stock) { return CardState(Kind::normal, stock); }
  [[nodiscard]] static constexpr CardState install(CardStockState stock) { return CardState(Kind::install, stock); }
  [[nodiscard]] static constexpr CardState abnormal(CardStockState stock) {
    return CardState(Kind::abnormal, stock);
  }

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  [[nodiscard]] constexpr CardStockState stock() const { return stock_; }

  friend constexpr bool operator==(const CardState&, const CardState&) = default;

 private:
  constexpr CardState(Kind kind, CardStockState stock) : kind_(kind), stock_(stock) {}

  Kind kind_;
  CardStockState stock_;
};

}  // namespace queldapay
