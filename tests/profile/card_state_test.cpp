/*
 * Pins the card state as a value made of a kind and a stock, and the mapping between stock states
 * and their integers.
 */
#include "queldapay/profile/card_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace queldapay {
namespace {

TEST(CardStateValue, EqualWhenSameCaseAndSameStock) {
  EXPECT_EQ(CardState::install(CardStockState::low), CardState::install(CardStockState::low));
  EXPECT_NE(CardState::install(CardStockState::low), CardState::install(CardStockState::normal));
  // The stock is the same on both sides here and in the next check, so only the kind can make them
  // differ.
  EXPECT_NE(CardState::install(CardStockState::low), CardState::abnormal(CardStockState::low));
  EXPECT_NE(CardState::normal(CardStockState::offline), CardState::abnormal(CardStockState::offline));

  const auto state = CardState::abnormal(CardStockState::offline);
  EXPECT_EQ(state.kind(), CardState::Kind::abnormal);
  EXPECT_EQ(state.stock(), CardStockState::offline);
}

TEST(CardStateValue, StockRawValues) {
  // Raw numbers are matched exactly, and the neighbours of the range, -1 and 3, give nothing
  // instead of a nearest or default state. Known values also have to convert back to the same
  // number.
  const std::vector<std::pair<std::int64_t, std::optional<CardStockState>>> cases{
      {0, CardStockState::normal}, {1, CardStockState::offline}, {2, CardStockState::low},
      {3, std::nullopt},           {-1, std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<CardStockState>(raw), expected);
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace
}  // namespace queldapay
