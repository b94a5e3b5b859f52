#include "city/city_protocol.h"

#include <gtest/gtest.h>

#include "queldapay/city/pay_city_hefei.h"
#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/city/pay_city_xi_an.h"

namespace queldapay {
namespace {

class CityProtocolTest : public ::testing::Test {
 protected:
  void TearDown() override { PayCityLingnantong::setCity(CityLingnantong::guangzhou); }
};

TEST_F(CityProtocolTest, EachCallMakesANewReaderOfTheCitysClass) {
  const auto first = detail::cityProtocol(PayCity::hefei());
  const auto second = detail::cityProtocol(PayCity::hefei());
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(dynamic_cast<PayCityHefei*>(first.get()), nullptr);
  EXPECT_NE(dynamic_cast<PayCityXiAn*>(detail::cityProtocol(PayCity::xian()).get()), nullptr);
}

TEST_F(CityProtocolTest, OnlyALingnantongCityWritesTheCurrentSubCity) {
  (void)detail::cityProtocol(PayCity::lingnantong(CityLingnantong::foushan));
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::foushan);
  for (const auto& city : {PayCity::beijin(), PayCity::hefei(), PayCity::xian(), PayCity::chongqing()}) {
    (void)detail::cityProtocol(city);
  }
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::foushan);
}

}  // namespace
}  // namespace queldapay
