/*
 * Checks that the order type's raw numbers 1 to 3 convert to their enumerators and back, and that
 * a number outside them, such as 0, 4 or -3, gives an empty optional.
 */
#include "queldapay/profile/pay_order_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace queldapay {
namespace {

TEST(PayOrderTypeEnum, RawValues) {
  const std::vector<std::pair<std::int64_t, std::optional<PayOrderType>>> cases{
      {1, PayOrderType::activateCard}, {2, PayOrderType::recharge}, {3, PayOrderType::all},
      {0, std::nullopt},               {4, std::nullopt},           {-3, std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<PayOrderType>(raw), expected);
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace
}  // namespace queldapay
