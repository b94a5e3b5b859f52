#include "queldapay/city/pay_city_shenzhen.h"

#include <gtest/gtest.h>

#include "queldapay/profile/pay_error.h"
#include "sim/applets/shenzhen_applet.h"
#include "support/local_day.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::day;
using testing::thrown;

Bytes h(std::string_view text) { return hex::literal(text); }

const Bytes kSelectApplet = h("00A404000E535A542E57414C4C45542E454E56");
const Bytes kSelectFile = h("00A40000021001");
const Bytes kBalance = h("805C000204");
const Bytes kCardFile = h("00B0950000");

Bytes readRecord(int n) { return {0x00, 0xB2, static_cast<std::uint8_t>(n), 0xC4, 0x00}; }

class PayCityShenzhenTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::shenzhenApplet());
  }

  PayCityShenzhen reader;
};

TEST_F(PayCityShenzhenTest, BalanceSendsThreeCommands) {
  EXPECT_EQ(reader.getBance(), 2750);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kBalance}));
}

// The purse holds the balance above 80000000h; below it the card is overdrawn.
TEST_F(PayCityShenzhenTest, BalanceReplies) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> balance;  // none: errorApduResponse carrying the reply
  };
  const Case cases[] = {
      {"800000649000", 100},
      {"800027109000", 10000},
      {"800000009000", 0},
      {"FFFFFFFF9000", 2147483647},
      {"7FFFFF9C9000", -100},  // negative, never wrapped
      {"000000009000", -2147483648},
      {"8000009000", std::nullopt},  // three data bytes
      {"800000646A81", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    band->cannedReply(kBalance, h(c.reply));
    if (c.balance) {
      EXPECT_EQ(reader.getBance(), *c.balance);
    } else {
      const auto e = thrown([&] { (void)reader.getBance(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), h(c.reply));
    }
  }
}

TEST_F(PayCityShenzhenTest, CardInformation) {
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, "491531066");
  EXPECT_EQ(info.startDate, day(2018, 1, 1));
  EXPECT_EQ(info.validity, day(2028, 12, 31));
  EXPECT_EQ(info.balance, 2750);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kCardFile, kBalance}));
}

// Bytes 16 to 19, least significant first, signed; zeros in front up to nine characters.
TEST_F(PayCityShenzhenTest, CardNumber) {
  struct Case {
    const char* bytes;
    const char* number;
  };
  const Case cases[] = {
      {"3A2B4C1D", "491531066"},
      {"401F0000", "000008000"},
      {"00000000", "000000000"},
      {"FBFFFFFF", "0000000-5"},    // the zeros go before the sign
      {"00CA9A3B", "1000000000"},   // longer texts are kept whole
      {"00000080", "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(band->updateApplet(PayCityShenzhen::aid(), [&](sim::SimApplet& a) {
      a.directories[0x1001].binaryFiles[0x15] = sim::cardFile(sim::placed(Bytes(16, 0xEE), 16, h(c.bytes)));
    }));
    EXPECT_EQ(reader.getCardInformation().number, c.number);
  }
}

TEST_F(PayCityShenzhenTest, FailingCardFileOrBalance) {
  const std::string shortFile = std::string(54, '0') + "9000";  // 27 data bytes
  band->cannedReply(kCardFile, h(shortFile));
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h(shortFile));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kCardFile}));

  band->clearFaults();
  band->cannedReply(kBalance, h("6A81"));
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h("6A81"));
}

TEST_F(PayCityShenzhenTest, Trips) {
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 3u);
  EXPECT_EQ(deals[0].dealAmount, 200);
  EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
  EXPECT_EQ(deals[0].dealTime, day(2024, 8, 15) + std::chrono::hours(18) + std::chrono::minutes(45));
  EXPECT_EQ(deals[1].dealType, DealType::recharge);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, readRecord(1), readRecord(2),
                                                readRecord(3), readRecord(4)}));
}

TEST_F(PayCityShenzhenTest, RefusedFileSelectionOrFailingRecordEndTheTrips) {
  band->cannedReply(kSelectFile, h("6A82"));
  EXPECT_EQ(thrown([&] { (void)reader.getDealRecords(); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile}));

  band->clearFaults();
  band->clearLog();
  band->cannedReply(readRecord(2), h("6A83"));
  EXPECT_EQ(reader.getDealRecords().size(), 1u);
  EXPECT_EQ(sentCommands().back(), readRecord(2));
}

TEST_F(PayCityShenzhenTest, NoTopUpsAndTheCardIsNotAsked) {
  releaseBand();
  EXPECT_TRUE(reader.getRechargeRecords().empty());
}

}  // namespace
}  // namespace queldapay
