/*
 * Shows that an installed card record starts out with the catalog data of Beijing, and that its
 * fields are plain values that do not follow each other afterwards.
 */
#include "queldapay/profile/pay_city_card_install_info.h"

#include <gtest/gtest.h>

namespace queldapay {
namespace {

TEST(PayCityCardInstallInfoRecord, DefaultsDescribeTheBeijingCatalogEntry) {
  const auto beijing = PayCity::beijin().info();
  const PayCityCardInstallInfo installed;
  EXPECT_EQ(installed.aid, beijing.aid);
  EXPECT_EQ(installed.cityId, beijing.code);
  EXPECT_EQ(installed.cityName, beijing.name);
  EXPECT_FALSE(installed.isActivity);
  EXPECT_EQ(installed.city, PayCity::beijin());
}

TEST(PayCityCardInstallInfoRecord, FieldsAreIndependent) {
  PayCityCardInstallInfo installed;
  // Changing the city leaves the AID, code and name of Beijing in place, so code that switches the
  // city has to set those fields too.
  installed.city = PayCity::hefei();
  EXPECT_EQ(installed.aid, (Bytes{0x91, 0x56, 0x00, 0x00, 0x14, 0x01, 0x00, 0x01}));
  EXPECT_EQ(installed.cityId, "0010");
  EXPECT_EQ(installed.cityName, "北京公交");

  // The order of the initializers is AID, city code, city name, activity flag, city.
  const PayCityCardInstallInfo given{{0xA0, 0x01}, "0371", "郑州通", true, PayCity::zhengzhou()};
  EXPECT_EQ(given.aid, (Bytes{0xA0, 0x01}));
  EXPECT_EQ(given.cityId, "0371");
  EXPECT_TRUE(given.isActivity);
  EXPECT_EQ(given.city, PayCity::zhengzhou());
}

}  // namespace
}  // namespace queldapay
