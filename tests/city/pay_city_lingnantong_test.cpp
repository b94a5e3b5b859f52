#include "queldapay/city/pay_city_lingnantong.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace queldapay {
namespace {

TEST(PayCityLingnantongCity, StartsAsGuangzhouInAFreshProcess) {
  // Other tests in this binary write the sub-city; the "threadsafe" style re-runs this test alone in
  // a new process, where nothing has touched it yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(PayCityLingnantong::city() == CityLingnantong::guangzhou ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

TEST(PayCityLingnantongCity, KeepsTheLastValueWritten) {
  PayCityLingnantong::setCity(CityLingnantong::taizhou);
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::taizhou);
  PayCityLingnantong::setCity(CityLingnantong::yunfu);
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::yunfu);
}

}  // namespace
}  // namespace queldapay
