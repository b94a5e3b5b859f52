/*
 * Pins the argument order of the deal record and the integers that stand for its deal types.
 */
#include "queldapay/profile/deal_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace queldapay {
namespace {

TEST(DealInfoRecord, MemberwiseConstructorKeepsFieldOrder) {
  const PayDate when{std::chrono::seconds{1'563'148'800}};
  // The amount is signed, and a negative one is kept as given.
  const DealInfo deal(when, -200, DealType::remoteConsumption);
  EXPECT_EQ(deal.dealTime, when);
  EXPECT_EQ(deal.dealAmount, -200);
  EXPECT_EQ(deal.dealType, DealType::remoteConsumption);
}

TEST(DealInfoRecord, DealTypeRawValues) {
  // The smallest 64-bit integer guards against narrowing before the range check: its low 32 bits
  // are all zero, so a value cut to 32 bits would pass for 0, which is recharge.
  const std::vector<std::pair<std::int64_t, std::optional<DealType>>> cases{
      {0, DealType::recharge},         {1, DealType::localConsumption}, {2, DealType::remoteConsumption},
      {3, DealType::openCard},         {4, std::nullopt},               {-1, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<DealType>(raw), expected);
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace
}  // namespace queldapay
