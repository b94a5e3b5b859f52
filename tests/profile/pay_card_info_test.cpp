/*
 * Brackets the creation of a card record between two clock readings to show that its default dates
 * are taken at that moment.
 */
#include "queldapay/profile/pay_card_info.h"

#include <gtest/gtest.h>

namespace queldapay {
namespace {

TEST(PayCardInfoRecord, DatesDefaultToTheMomentOfCreationInFieldOrder) {
  const auto before = localdate::now();
  PayCardInfo info;
  info.number = "12345";
  info.balance = 990;
  const auto after = localdate::now();

  // The comparisons allow equality because successive readings of the clock can be the same.
  EXPECT_GE(info.validity, before);
  EXPECT_LE(info.validity, info.startDate);  // validity is read first
  EXPECT_LE(info.startDate, after);
  EXPECT_EQ(info.number, "12345");
  EXPECT_EQ(info.balance, 990);
  EXPECT_EQ(PayCardInfo{}.balance, 0);
  EXPECT_EQ(PayCardInfo{}.number, "");
}

}  // namespace
}  // namespace queldapay
