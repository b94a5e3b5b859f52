/*
 * Checks the factory that turns a PayCity into a card reader. The tests compare the dynamic type
 * of the returned object with the expected class, then run an operation on it and look at the
 * first command the simulated band received, so the right class with a wrong AID fails too. Making
 * a Lingnantong reader also writes a static sub-city, which the fixture sets back after each test.
 */
#include "city/city_protocol.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <typeindex>

#include "queldapay/city/pay_city_beijin.h"
#include "queldapay/city/pay_city_chongqing.h"
#include "queldapay/city/pay_city_guangxi.h"
#include "queldapay/city/pay_city_hefei.h"
#include "queldapay/city/pay_city_jiangsu.h"
#include "queldapay/city/pay_city_jilin.h"
#include "queldapay/city/pay_city_jingjinji.h"
#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/city/pay_city_shenzhen.h"
#include "queldapay/city/pay_city_suzhou.h"
#include "queldapay/city/pay_city_wuhan.h"
#include "queldapay/city/pay_city_xi_an.h"
#include "queldapay/city/pay_city_zhengzhou.h"
#include "queldapay/profile/pay_error.h"
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

class CityProtocolTest : public testing::SimBandTest {
 protected:
  // The sub-city outlives the fixture, so foushan or zhuhai left behind would change what a later
  // test starts from.
  void TearDown() override {
    PayCityLingnantong::setCity(CityLingnantong::guangzhou);
    SimBandTest::TearDown();
  }
};

TEST_F(CityProtocolTest, EachCallMakesANewReaderOfTheCitysClass) {
  const auto first = detail::cityProtocol(PayCity::hefei());
  const auto second = detail::cityProtocol(PayCity::hefei());
  ASSERT_NE(first, nullptr);
  // Both readers are still alive here, so different addresses prove two objects; a freed one could
  // have had its address reused.
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(dynamic_cast<PayCityHefei*>(first.get()), nullptr);
  EXPECT_NE(dynamic_cast<PayCityXiAn*>(detail::cityProtocol(PayCity::xian()).get()), nullptr);
}

// Every city gets its own scheme's reader: the class, and the applet its first command selects.
TEST_F(CityProtocolTest, EveryCityGetsItsOwnReader) {
  struct Case {
    PayCity city;
    std::type_index reader;
  };
  const Case cases[] = {
      {PayCity::beijin(), typeid(PayCityBeijin)},
      {PayCity::hefei(), typeid(PayCityHefei)},
      {PayCity::jingjinji(), typeid(PayCityJingjinji)},
      {PayCity::wuhan(), typeid(PayCityWuhan)},
      {PayCity::jiangsu(), typeid(PayCityJiangsu)},
      {PayCity::suzhou(), typeid(PayCitySuzhou)},
      {PayCity::shenzheng(), typeid(PayCityShenzhen)},
      {PayCity::jilin(), typeid(PayCityJilin)},
      {PayCity::guangxi(), typeid(PayCityGuangxi)},
      {PayCity::zhengzhou(), typeid(PayCityZhengzhou)},
      {PayCity::chongqing(), typeid(PayCityChongqing)},
      {PayCity::xian(), typeid(PayCityXiAn)},
      {PayCity::lingnantong(CityLingnantong::zhuhai), typeid(PayCityLingnantong)},
  };
  std::set<std::type_index> readers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.city.info().name);
    auto reader = detail::cityProtocol(c.city);
    ASSERT_NE(reader, nullptr);
    const CityCardApduProtocol& made = *reader;
    // typeid on a reference to a polymorphic class gives the type of the object behind it, here
    // the concrete reader.
    EXPECT_EQ(std::type_index(typeid(made)), c.reader);
    readers.insert(c.reader);

    // No card is installed: the reader stops after selecting its applet.
    band->clearLog();
    try {
      (void)reader->getBance();
    } catch (const PayError&) {
    }
    const auto aid = c.city.info().aid;
    // SELECT by name is a four-byte header, the AID's length in one byte and the AID, so an AID of
    // eight bytes makes a command of thirteen.
    Bytes select{0x00, 0xA4, 0x04, 0x00, static_cast<std::uint8_t>(aid.size())};
    select.insert(select.end(), aid.begin(), aid.end());
    ASSERT_FALSE(sentCommands().empty());
    EXPECT_EQ(sentCommands().front(), select);
  }
  // The set drops repeats, so equal sizes mean that no two rows expect the same class.
  EXPECT_EQ(readers.size(), std::size(cases));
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
