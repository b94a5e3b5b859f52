/*
 * Checks the fee record: its defaults, the order of its fields in aggregate initialisation, and
 * the two discount flags computed from pairs of prices.
 */
#include "queldapay/profile/pay_order_fee.h"

#include <gtest/gtest.h>

#include <vector>

namespace queldapay {
namespace {

TEST(PayOrderFeeRecord, DefaultsAskForEveryKindInGuangxi) {
  const PayOrderFee fee;
  EXPECT_EQ(fee.type, PayOrderType::all);
  EXPECT_EQ(fee.city, PayCity::guangxi());
  EXPECT_TRUE(fee.fees.empty());

  const PayOrderFee given{PayOrderType::recharge, PayCity::xian(), {PayOrderFee::Fee{.feeID = "F1"}}};
  EXPECT_EQ(given.type, PayOrderType::recharge);
  EXPECT_EQ(given.city, PayCity::xian());
  ASSERT_EQ(given.fees.size(), 1u);
  EXPECT_EQ(given.fees[0].feeID, "F1");
}

TEST(PayOrderFeeRecord, AnyDifferenceOfPricesIsADiscount) {
  struct Case {
    std::int64_t normal;
    std::int64_t discount;
    bool isDiscount;
  };
  // The flag means that the prices differ, not that the second is lower: 1500 against 2000 counts
  // as a discount too, and so does 0 against -1.
  const std::vector<Case> cases{{2000, 1500, true}, {1500, 2000, true}, {0, 0, false}, {800, 800, false},
                                {0, -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.normal << " / " << c.discount);
    // The other pair keeps its defaults, which are equal, so its flag must stay false; this
    // catches a mix-up of the two pairs.
    const PayOrderFee::Fee openCard{.normalOpenCard = c.normal, .discountOpenCard = c.discount};
    EXPECT_EQ(openCard.isOpenCardDiscount(), c.isDiscount);
    EXPECT_FALSE(openCard.isChargeDiscount());

    const PayOrderFee::Fee charge{.normalCharge = c.normal, .discountCharge = c.discount};
    EXPECT_EQ(charge.isChargeDiscount(), c.isDiscount);
    EXPECT_FALSE(charge.isOpenCardDiscount());
  }
}

}  // namespace
}  // namespace queldapay
