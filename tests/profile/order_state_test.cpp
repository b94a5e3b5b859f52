/*
 * Pins the order state texts in both directions: a text is matched byte for byte, without trimming
 * or case folding, and an unknown one gives no state.
 */
#include "queldapay/profile/order_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace queldapay {
namespace {

TEST(OrderStateEnum, TextsMatchExactly) {
  const std::vector<std::pair<std::string, std::optional<OrderState>>> cases{
      {"normal", OrderState::normal}, {"abnormal", OrderState::abnormal}, {"all", OrderState::all},
      {"ALL", std::nullopt},          {"Normal", std::nullopt},           {"all ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<OrderState>(raw), expected);
    // Only known texts have a way back, so the refused ones skip this half.
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace
}  // namespace queldapay
