#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/card_state.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/raw_value.h"

namespace queldapay {

enum class CardType : std::int64_t {
  bandCard = 0,
  busCard = 1,
};

template <>
struct RawValues<CardType> {
  static constexpr std::array<std::pair<CardType, std::int64_t>, 2> table{{
      {CardType::bandCard, 0},
      {CardType::busCard, 1},
  }};
};

// One city's card offer as a card-issuing backend describes it. URLs are kept as their text.
struct PayCityCardInfo {
  // Every other field at its default: the catalog is not consulted, so cityName stays empty until
  // the builder sets it.
  explicit PayCityCardInfo(PayCity cardCity) : city(cardCity) {}

  PayCity city;
  std::string cityName;
  std::string name;
  std::optional<std::string> image;        // before the card is opened
  std::optional<std::string> activeImage;  // once opened
  CardType type = CardType::busCard;
  bool isParentCity = false;  // the city groups sub-cities
  std::optional<PayDate> openTime;
  std::string serviceScope;
  std::optional<std::string> number;
  CardState state = CardState::normal(CardStockState::normal);
  std::optional<std::string> orderNum;  // the order that opened the card
};

}  // namespace queldapay
