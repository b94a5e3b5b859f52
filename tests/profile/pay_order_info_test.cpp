/*
 * Checks the order record: default values, the rules that decide from order state and source
 * whether a refund or a retry is offered, and the raw numbers of the action type. The source is
 * reached through detail::PayOrderInfoAccess rather than as a plain field, and the tests use that
 * both to set and to read it.
 */
#include "queldapay/profile/pay_order_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "profile/pay_order_info_access.h"

namespace queldapay {
namespace {

TEST(PayOrderInfoRecord, Defaults) {
  const auto before = localdate::now();
  const PayOrderInfo order;
  const auto after = localdate::now();
  EXPECT_EQ(order.city, std::nullopt);
  EXPECT_EQ(order.orderNum, "");
  EXPECT_EQ(order.payChannel, PayChannel::alipay);
  EXPECT_EQ(order.orderType, PayOrderType::all);
  EXPECT_EQ(order.orderState, 0);
  EXPECT_EQ(order.orderStateDec, "");
  EXPECT_EQ(order.orderAmount, 0);
  EXPECT_GE(order.orderTime, before);
  EXPECT_LE(order.orderTime, after);
  EXPECT_EQ(order.payNum, std::nullopt);
  EXPECT_EQ(order.tokens, std::nullopt);
  EXPECT_EQ(detail::PayOrderInfoAccess::source(order), std::nullopt);

  const PayOrderInfo::ActionToken token;
  EXPECT_EQ(token.amount, 0);
  EXPECT_EQ(token.token, "");
  EXPECT_EQ(token.type, PayOrderInfo::ActionType::charge);
}

TEST(PayOrderInfoRecord, RefundAndRetryRules) {
  struct Case {
    std::int64_t state;
    std::optional<std::string> source;
    bool refund;
    bool retry;
  };
  // States 1001, 1002, 1011, 1013 and 1015 allow both actions even without a source, while 1006
  // and 1007 allow a retry only. The source "TAMSA" opens both for other states, as for 1003 and
  // -1, but not for 0. It has to match exactly: "tamsa" and "TAMSA " change nothing, so 1006 from
  // "Tamsa" stays retry only.
  const std::vector<Case> cases{
      {0, "TAMSA", false, false},        {0, std::nullopt, false, false},
      {1001, std::nullopt, true, true},  {1002, std::nullopt, true, true},
      {1011, std::nullopt, true, true},  {1013, std::nullopt, true, true},
      {1015, std::nullopt, true, true},  {1015, "OTHER", true, true},
      {1015, "TAMSA", true, true},       {1006, std::nullopt, false, true},
      {1007, std::nullopt, false, true}, {1003, std::nullopt, false, false},
      {-1, std::nullopt, false, false},  {1003, "TAMSA", true, true},
      {-1, "TAMSA", true, true},         {1003, "tamsa", false, false},
      {1003, "TAMSA ", false, false},    {1006, "Tamsa", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " from " << c.source.value_or("(none)"));
    PayOrderInfo order;
    order.orderState = c.state;
    detail::PayOrderInfoAccess::setSource(order, c.source);
    EXPECT_EQ(detail::PayOrderInfoAccess::source(order), c.source);
    EXPECT_EQ(order.isSupportRefund(), c.refund);
    EXPECT_EQ(order.isSupportRetry(), c.retry);
  }
}

TEST(PayOrderInfoRecord, ActionTypeRawValues) {
  const std::vector<std::pair<std::int64_t, std::optional<PayOrderInfo::ActionType>>> cases{
      {1, PayOrderInfo::ActionType::openCard}, {2, PayOrderInfo::ActionType::charge},
      {0, std::nullopt}, {3, std::nullopt}};
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<PayOrderInfo::ActionType>(raw), expected);
    // Converts back only where a value came out; dereferencing the empty optional of 0 or 3 would
    // be undefined.
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace
}  // namespace queldapay
