#include "queldapay/city/pay_city_xi_an.h"

#include <gtest/gtest.h>

#include "sim/applets/xi_an_applet.h"
#include "sim/card_data.h"
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

// The rest of the Xi'an reader is read the Hefei way and tested with it.
class XiAnNumberTest : public testing::SimBandTest {};

TEST_F(XiAnNumberTest, NumberIsHexPrefixDecimalAndAClosingParenthesis) {
  struct Case {
    const char* bytes12to19;
    const char* number;
  };
  const Case cases[] = {
      {"0A1B2C3D" "00001F40", "0A1B2C3D8000)"},
      {"00000000" "00000000", "000000000)"},  // leading zeros of the hex part stay
      {"ffffffff" "FFFFFFFF", "FFFFFFFF4294967295)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes12to19);
    auto applet = sim::xiAnApplet();
    auto& file = applet.directories.at(0x3F01).binaryFiles[0x15];
    file = sim::placed(sim::placed(file, 10, h("FFFF")), 12, h(c.bytes12to19));  // bytes 10, 11 do not count
    band->installApplet(applet);
    EXPECT_EQ(PayCityXiAn().getCardInformation().number, c.number);
  }
}

TEST_F(XiAnNumberTest, SampleCard) {
  band->installApplet(sim::xiAnApplet());
  const auto info = PayCityXiAn().getCardInformation();
  EXPECT_EQ(info.number, "710012345678)");
  EXPECT_EQ(info.startDate, *localdate::midnight(2020, 6, 1));
  EXPECT_EQ(info.validity, *localdate::midnight(2030, 5, 31));
  EXPECT_EQ(info.balance, 1880);
  EXPECT_EQ(PayCityXiAn().getDealRecords().size(), 3u);
  EXPECT_EQ(PayCityXiAn().getRechargeRecords().size(), 1u);
}

}  // namespace
}  // namespace queldapay
