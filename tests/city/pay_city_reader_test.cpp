#include "queldapay/city/pay_city_reader.h"

#include <gtest/gtest.h>

#include <string_view>
#include <type_traits>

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
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

// What each reader must report, written out by hand rather than read from the catalog, so that a
// reader wired to the wrong entry, or a changed entry, shows here. Lingnantong as guangzhou.
struct Expected {
  std::string_view aid;
  std::string_view cityName;
  std::string_view cityCode;
  std::string_view tamsaCardName;
};

template <class Reader>
constexpr Expected kExpected{};
// clang-format off
template <> constexpr Expected kExpected<PayCityBeijin>{"9156000014010001", "北京公交", "0010", "BMAC"};
template <> constexpr Expected kExpected<PayCityHefei>{"A0000000032300869807010000000000", "合肥MOC", "1551", "HEFEI"};
template <> constexpr Expected kExpected<PayCityJingjinji>{"A00000063201010510009156000014A1", "北京MOT", "9005", "BMAC_MOT"};
template <> constexpr Expected kExpected<PayCityWuhan>{"A0000053425748544B", "武汉公交", "0027", "WHT"};
template <> constexpr Expected kExpected<PayCityJiangsu>{"A000000632010105215053555A484F55", "江苏交通一卡通", "1512", "SUZHOU_MOT"};
template <> constexpr Expected kExpected<PayCitySuzhou>{"535558494E2E4D46", "苏州公交", "0512", "SUZHOUTONG"};
template <> constexpr Expected kExpected<PayCityShenzhen>{"535A542E57414C4C45542E454E56", "深圳通", "0755", "SZT"};
template <> constexpr Expected kExpected<PayCityLingnantong>{"5943542E55534552", "广州", "0020", "LNT"};
template <> constexpr Expected kExpected<PayCityJilin>{"A0000006320101051320004A494C494E", "吉林通", "0432", "JILIN"};
template <> constexpr Expected kExpected<PayCityGuangxi>{"A00000063201010553004755414E4758", "广西", "9002", "GUANGXI"};
template <> constexpr Expected kExpected<PayCityZhengzhou>{"A0000053425A5A4854", "郑州通", "0371", "ZHENGZHOU"};
template <> constexpr Expected kExpected<PayCityChongqing>{"4351515041592E5359533331", "重庆公交", "0023", ""};
template <> constexpr Expected kExpected<PayCityXiAn>{"A0000000037100869807010000000000", "西安", "0029", "XIAN"};
// clang-format on

// Every other applet a band may hold next to the reader's: the other readers' and Chongqing's
// second application, which its reader selects by name but never activates.
const std::vector<Bytes> kOtherApplets{hex::literal("A00000000386980701")};

template <class Reader>
class PayCityReaderTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    PayCityLingnantong::setCity(CityLingnantong::guangzhou);
    for (const auto& aid : installed()) {
      sim::SimApplet applet;
      applet.aid = aid;
      band->installApplet(applet);
    }
  }

  [[nodiscard]] static Bytes ownAid() { return h(kExpected<Reader>.aid); }

  [[nodiscard]] static std::vector<Bytes> installed() {
    std::vector<Bytes> aids{h(kExpected<PayCityBeijin>.aid),      h(kExpected<PayCityHefei>.aid),
                            h(kExpected<PayCityJingjinji>.aid),   h(kExpected<PayCityWuhan>.aid),
                            h(kExpected<PayCityJiangsu>.aid),     h(kExpected<PayCitySuzhou>.aid),
                            h(kExpected<PayCityShenzhen>.aid),    h(kExpected<PayCityLingnantong>.aid),
                            h(kExpected<PayCityJilin>.aid),       h(kExpected<PayCityGuangxi>.aid),
                            h(kExpected<PayCityZhengzhou>.aid),   h(kExpected<PayCityChongqing>.aid),
                            h(kExpected<PayCityXiAn>.aid)};
    aids.insert(aids.end(), kOtherApplets.begin(), kOtherApplets.end());
    return aids;
  }

  // A registry command for the reader's own applet: P1 P2 as given, then 4F len AID.
  [[nodiscard]] static Bytes registry(std::string_view header) {
    const Bytes aid = ownAid();
    Bytes command = h(header);
    command.push_back(static_cast<std::uint8_t>(aid.size() + 2));
    command.push_back(0x4F);
    command.push_back(static_cast<std::uint8_t>(aid.size()));
    command.insert(command.end(), aid.begin(), aid.end());
    return command;
  }

  void expectActivatedOnlyIfOwn(bool own) const {
    for (const auto& aid : installed()) {
      SCOPED_TRACE(hex::encode(aid));
      EXPECT_EQ(band->applet(aid)->activated, own && aid == ownAid());
    }
  }

  Reader reader;
};

using Readers = ::testing::Types<PayCityBeijin, PayCityHefei, PayCityJingjinji, PayCityWuhan, PayCityJiangsu,
                                 PayCitySuzhou, PayCityShenzhen, PayCityLingnantong, PayCityJilin, PayCityGuangxi,
                                 PayCityZhengzhou, PayCityChongqing, PayCityXiAn>;
TYPED_TEST_SUITE(PayCityReaderTest, Readers);

TYPED_TEST(PayCityReaderTest, StaticsAreTheReadersOwnCardData) {
  const Expected& expected = kExpected<TypeParam>;
  EXPECT_EQ(TypeParam::aid(), hex::literal(expected.aid));
  EXPECT_EQ(TypeParam::cityName(), expected.cityName);
  EXPECT_EQ(TypeParam::cityCode(), expected.cityCode);
  EXPECT_EQ(TypeParam::tamsaCardName(), expected.tamsaCardName);
  EXPECT_EQ(TypeParam::tamsaFetchModel(), "SYNC");
}

// The city argument is not used: whichever is given, only the reader's own applet changes, and each
// command opens the channel itself.
TYPED_TEST(PayCityReaderTest, DefaultCardCommandsActOnTheReadersOwnAppletOnly) {
  const PayCity foreign = std::is_same_v<TypeParam, PayCityBeijin> ? PayCity::hefei() : PayCity::beijin();
  EXPECT_FALSE(this->reader.isDefault());
  this->reader.setDefault(true, foreign);
  this->expectActivatedOnlyIfOwn(true);
  EXPECT_TRUE(this->reader.isDefault());
  this->reader.setDefault(false, foreign);
  this->expectActivatedOnlyIfOwn(false);
  EXPECT_FALSE(this->reader.isDefault());

  const Bytes selectRegistry = PayCityBase::select(CRS_AID());
  const Bytes getStatus = this->registry("80F24002");
  EXPECT_EQ(this->sentCommands(),
            (std::vector<Bytes>{selectRegistry, getStatus, selectRegistry, this->registry("80F00101"), selectRegistry,
                                getStatus, selectRegistry, this->registry("80F00100"), selectRegistry, getStatus}));
  EXPECT_EQ(this->band->opens(), 5);
}

}  // namespace
}  // namespace queldapay
