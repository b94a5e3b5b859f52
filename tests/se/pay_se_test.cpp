/*
 * Runs the card operations against a simulated band that holds a Hefei and a Xi'an card, and
 * checks the results together with the commands sent and how often the channel was opened. An
 * operation opens the channel, sends its dialogue, then returns a value or throws a PayError,
 * which the tests catch through `thrown`. Command counts add up over a test unless the log is
 * cleared in between.
 */
#include "queldapay/se/pay_se.h"

#include <gtest/gtest.h>

#include "queldapay/city/pay_city_hefei.h"
#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::thrown;

class PaySETest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::hefeiApplet());
    band->installApplet(sim::xiAnApplet());
  }
  void TearDown() override {
    PayCityLingnantong::setCity(CityLingnantong::guangzhou);
    SimBandTest::TearDown();
  }

  const std::string kSelectIsd = "00a4040008a000000151000000";
  // GET DATA for tag 9F7F. The reply repeats the tag and a length byte before the data, which is
  // why three bytes are dropped.
  const std::string kGetCplc = "80ca9f7f00";
  PaySE se;
};

TEST_F(PaySETest, CplcIsTheDataAfterTagAndLength) {
  EXPECT_EQ(se.getCplc(), hex::encode(sim::SimBand::defaultCplc()));
  // 42 bytes as hex digits. This second call opens the channel and sends both commands again, so
  // nothing is cached between calls.
  EXPECT_EQ(se.getCplc().size(), 84u);
  EXPECT_EQ(band->opens(), 2);
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelectIsd, kGetCplc, kSelectIsd, kGetCplc}));
}

TEST_F(PaySETest, CplcReplies) {
  struct Case {
    const char* reply;
    std::optional<std::string> cplc;  // none: errorApduResponse carrying the reply
  };
  // The first reply loses 01 02 03 in front and 90 00 behind, which leaves 04. The second has a
  // header but no data after it, and the third has data but a status other than 90 00; both count
  // as errors.
  const Case cases[] = {
      {"010203049000", "04"},  // the first three bytes are dropped untested
      {"9F7F019000", std::nullopt},
      {"9F7F02AABB6A88", std::nullopt},
      {"9000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    band->cannedReply(h(kGetCplc), h(c.reply));
    if (c.cplc) {
      EXPECT_EQ(se.getCplc(), *c.cplc);
    } else {
      const auto e = thrown([&] { (void)se.getCplc(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), h(c.reply));
    }
  }
}

TEST_F(PaySETest, CplcIsAskedForEvenWhenTheSecurityDomainIsNotSelected) {
  // Only the status of the select is ignored. A transmit failure on the same command, tried below,
  // ends the operation before GET DATA is sent.
  band->cannedReply(h(kSelectIsd), h("6A82"));
  EXPECT_EQ(se.getCplc(), hex::encode(sim::SimBand::defaultCplc()));
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelectIsd, kGetCplc}));

  band->clearLog();
  band->failTransmitAt(1);
  EXPECT_EQ(thrown([&] { (void)se.getCplc(); }).kind(), PayError::Kind::bleError);
  EXPECT_EQ(sentHex().size(), 1u);
}

TEST_F(PaySETest, ReadingOperationsOpenOnceThenRunTheReader) {
  EXPECT_EQ(se.cardBalance(PayCity::hefei()), 5230);
  EXPECT_EQ(band->opens(), 1);
  EXPECT_EQ(sentHex().size(), 3u);

  const auto info = se.queryCardInfo(PayCity::xian());
  EXPECT_EQ(info.number, "710012345678)");
  EXPECT_EQ(info.balance, 1880);
  EXPECT_EQ(band->opens(), 2);

  const auto deals = se.dealInfoListFromCard(PayCity::hefei());
  EXPECT_EQ(deals.size(), 4u);
  EXPECT_EQ(band->opens(), 3);
  // The log runs from the start of the test: 3 commands for the balance, 4 for the Xi'an card and
  // 7 for the Hefei records.
  EXPECT_EQ(sentHex().size(), 3u + 4u + 2u + 5u);
}

TEST_F(PaySETest, DefaultCardOperationsLeaveTheOpeningToTheReader) {
  EXPECT_FALSE(se.isDefaultCard(PayCity::hefei()));
  EXPECT_EQ(band->opens(), 1);
  se.setDefault(true, PayCity::hefei());
  EXPECT_EQ(band->opens(), 2);
  // Looks at the simulated applet itself, so the change is confirmed without relying on
  // isDefaultCard.
  EXPECT_TRUE(band->applet(PayCityHefei::aid())->activated);
  EXPECT_TRUE(se.isDefaultCard(PayCity::hefei()));
  EXPECT_FALSE(se.isDefaultCard(PayCity::xian()));
  se.setDefault(false, PayCity::hefei());
  EXPECT_FALSE(band->applet(PayCityHefei::aid())->activated);
}

TEST_F(PaySETest, ErrorsPassThroughUnchanged) {
  band->cannedReply(h("00A4040010A0000000032300869807010000000000"), h("6A82"));
  const auto reader = thrown([&] { (void)se.cardBalance(PayCity::hefei()); });
  EXPECT_EQ(reader.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(reader.response(), h("6A82"));

  band->clearLog();
  // A refused open comes before any command, so the log stays empty and the platform's code 4
  // arrives inside the bleError.
  band->refuseOpen(true, PlatformError{"band", 4, {}});
  const auto refused = thrown([&] { (void)se.queryCardInfo(PayCity::hefei()); });
  EXPECT_EQ(refused.kind(), PayError::Kind::bleError);
  EXPECT_EQ(refused.error()->platformError()->code, 4);
  EXPECT_TRUE(sentHex().empty());
}

TEST_F(PaySETest, ReleasedChannelSendsNothingAndLeavesTheSubCityAlone) {
  // Foushan is neither the value TearDown restores nor the Zhuhai asked for below, so an operation
  // that switched the sub-city before finding the channel gone would show in the last check.
  PayCityLingnantong::setCity(CityLingnantong::foushan);
  releaseBand();
  for (const auto& city : {PayCity::hefei(), PayCity::lingnantong(CityLingnantong::zhuhai)}) {
    EXPECT_EQ(thrown([&] { (void)se.cardBalance(city); }).kind(), PayError::Kind::weakRelease);
    EXPECT_EQ(thrown([&] { (void)se.dealInfoListFromCard(city); }).kind(), PayError::Kind::weakRelease);
    EXPECT_EQ(thrown([&] { (void)se.queryCardInfo(city); }).kind(), PayError::Kind::weakRelease);
  }
  EXPECT_EQ(thrown([&] { (void)se.getCplc(); }).kind(), PayError::Kind::weakRelease);
  EXPECT_EQ(thrown([&] { (void)se.isDefaultCard(PayCity::hefei()); }).kind(), PayError::Kind::weakRelease);
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::foushan);
}

}  // namespace
}  // namespace queldapay
