/*
 * Pins what a city card offer holds when only its city is given, and the integers of the card
 * types.
 */
#include "queldapay/profile/pay_city_card_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace queldapay {
namespace {

TEST(PayCityCardInfoRecord, MadeFromACityAloneWithoutTheCatalog) {
  const PayCityCardInfo offer{PayCity::hefei()};
  EXPECT_EQ(offer.city, PayCity::hefei());
  // Hefei has a name in the catalog, so empty text here shows that construction does not look it
  // up.
  EXPECT_EQ(offer.cityName, "");
  EXPECT_EQ(offer.name, "");
  EXPECT_EQ(offer.image, std::nullopt);
  EXPECT_EQ(offer.activeImage, std::nullopt);
  // The default type is busCard, whose raw value is 1, so it differs from what a zeroed field
  // would mean, bandCard.
  EXPECT_EQ(offer.type, CardType::busCard);
  EXPECT_FALSE(offer.isParentCity);
  EXPECT_EQ(offer.openTime, std::nullopt);
  EXPECT_EQ(offer.serviceScope, "");
  EXPECT_EQ(offer.number, std::nullopt);
  EXPECT_EQ(offer.state, CardState::normal(CardStockState::normal));
  EXPECT_EQ(offer.orderNum, std::nullopt);
}

TEST(PayCityCardInfoRecord, CardTypeRawValues) {
  const std::vector<std::pair<std::int64_t, std::optional<CardType>>> cases{
      {0, CardType::bandCard}, {1, CardType::busCard}, {2, std::nullopt}, {-1, std::nullopt}};
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<CardType>(raw), expected);
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace
}  // namespace queldapay
